// Conversion between UTF-8 and the byte encodings the servers speak
// ("GB18030", "GBK", "BIG5", "UTF-8"), through iconv. Pure functions; any
// thread (each call opens its own converter). Work that converts many small
// pieces (building a table) keeps one Converter open instead.
//
// Failure is the empty text, never an exception: bytes that do not decode,
// a truncated multi-byte sequence, a character the target cannot hold, or an
// unknown charset all answer "".
#pragma once

#include <string>
#include <string_view>

namespace platform::encoding {

// One open iconv converter for many conversions; one thread at a time.
class Converter {
public:
    Converter(std::string_view to, std::string_view from);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // False when iconv does not know one of the charsets.
    bool ok() const;
    // The whole input converted, or "" as the free functions answer; each
    // call starts from the initial shift state.
    std::string convert(std::string_view input);

private:
    void* m_cd;
};

// `bytes` in `charset` decoded to UTF-8.
std::string toUtf8(std::string_view bytes, std::string_view charset);

// UTF-8 text encoded in `charset`.
std::string fromUtf8(std::string_view utf8, std::string_view charset);

} // namespace platform::encoding
