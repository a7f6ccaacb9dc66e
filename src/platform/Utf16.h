// Counting and cutting UTF-8 text in UTF-16 code units, the unit in which the
// app's limits and positions are stated (a character outside the basic plane
// counts as two). Pure functions; any thread.
//
// Malformed UTF-8 bytes count as one unit each (read as U+FFFD). A cut that
// would fall between the two halves of a surrogate pair is moved so the pair
// stays whole outside the result: the text answered is always valid UTF-8 and
// never longer than the units asked for.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf16 {

// Number of UTF-16 code units of the text.
size_t length(std::string_view utf8);

// At most `len` units starting at unit `from` (both clamped to the text).
// A start inside a pair moves past the pair, an end inside a pair moves before it.
std::string substring(std::string_view utf8, size_t from, size_t len);

// The first `n` units, without a trailing half pair.
std::string prefix(std::string_view utf8, size_t n);

// The units from `from` to the end.
std::string suffix(std::string_view utf8, size_t from);

// Byte offset in `utf8` of the character that starts at unit `unitIndex`; a
// unit index inside a pair gives the offset of the character after it; past
// the end gives utf8.size().
size_t unitIndexToByte(std::string_view utf8, size_t unitIndex);

// Whole conversions. Malformed UTF-8 and lone surrogates become U+FFFD.
std::u16string toUtf16(std::string_view utf8);
std::string fromUtf16(std::u16string_view units);

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

// Appends one code point as UTF-8 (the caller has checked it is a scalar value).
void appendUtf8(std::string& out, char32_t cp);

} // namespace platform::utf16
