/*
 * Encodes bytes as Base64 text in one unbroken line without "=" padding. Whole groups of three
 * bytes become four characters, and the rest is handled after the loop.
 */
#include "foundation/Base64.h"

namespace Base64 {
namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string base64Encode(std::span<const uint8_t> bytes, bool /*lineBreaks*/)
{
    std::string out;
    // An upper bound: 4 bytes reserve 8 characters and use 6.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
    }
    const size_t rest = bytes.size() - i;
    // One byte left gives two characters and two give three, with the missing low bits as zeros:
    // "M" becomes "TQ" and "Ma" becomes "TWE".
    if (rest == 1) {
        out += kAlphabet[bytes[i] >> 2];
        out += kAlphabet[(bytes[i] & 3) << 4];
    } else if (rest == 2) {
        out += kAlphabet[bytes[i] >> 2];
        out += kAlphabet[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)];
        out += kAlphabet[(bytes[i + 1] & 15) << 2];
    }
    return out;
}

std::string base64EncodedString(std::span<const uint8_t> data)
{
    return base64Encode(data, true);
}

} // namespace Base64
