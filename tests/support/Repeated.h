// Outside input shaped to cost: a piece over and over, to sizes of tens of
// megabytes, made by doubling so that building it never costs the test more
// than a few copies.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace test_support {

inline std::string repeated(std::string_view piece, size_t times)
{
    const size_t size = piece.size() * times;
    std::string out(piece);
    out.reserve(size);
    while (out.size() < size)
        out.append(out, 0, std::min(out.size(), size - out.size()));
    out.resize(size);
    return out;
}

} // namespace test_support
