// Conversion between UTF-8 and the byte encodings the servers speak
// ("GB18030", "GBK", "BIG5", "UTF-8"), through iconv. Pure functions; any
// thread (each call opens its own converter).
//
// Failure is the empty text, never an exception: bytes that do not decode,
// a truncated multi-byte sequence, a character the target cannot hold, or an
// unknown charset all answer "".
#pragma once

#include <string>
#include <string_view>

namespace platform::encoding {

// `bytes` in `charset` decoded to UTF-8.
std::string toUtf8(std::string_view bytes, std::string_view charset);

// UTF-8 text encoded in `charset`.
std::string fromUtf8(std::string_view utf8, std::string_view charset);

} // namespace platform::encoding
