// Hex fixtures for the record tests: spaces are ignored, so a fixture can be
// laid out field by field.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace recordhex {

using Bytes = std::vector<uint8_t>;

inline Bytes H(std::string_view hex)
{
    Bytes out;
    int hi = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else if (c == ' ' || c == '\n' || c == '|') continue;
        else throw std::invalid_argument("bad hex fixture");
        if (hi < 0) hi = v;
        else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    if (hi >= 0) throw std::invalid_argument("odd hex fixture");
    return out;
}

inline std::string Hex(const uint8_t* p, size_t n)
{
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Little-endian integer fields and text bodies for building fixtures in code.
inline Bytes LE(uint64_t v, int width)
{
    Bytes b;
    for (int i = 0; i < width; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}
// The bytes without their first `front` and last `back` bytes.
inline Bytes Trim(Bytes b, size_t front, size_t back = 0)
{
    b.erase(b.end() - long(back), b.end());
    b.erase(b.begin(), b.begin() + long(front));
    return b;
}
inline Bytes Str(std::string_view s) { return Bytes(s.begin(), s.end()); }

} // namespace recordhex
