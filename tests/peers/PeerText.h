// Text conversion of the HTTP peers (UTF-8 and the older services' GB18030),
// through iconv itself, never through the client's converters, so that a
// fault there cannot hide on both ends. Any thread.
#pragma once

#include <optional>
#include <string>

namespace peers {

// text in encoding from as encoding to; nothing when the converter is missing
// or the text does not convert.
std::optional<std::string> convertText(const std::string& text, const char* from, const char* to);

} // namespace peers
