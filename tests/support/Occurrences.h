// How often a piece stands in a text, counted without overlaps: what a cut
// kept of a page built from repeated pieces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

inline size_t occurrences(const std::string& text, std::string_view piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

} // namespace test_support
