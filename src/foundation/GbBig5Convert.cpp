/*
 * Rewrites a string between two double-byte character sets by table lookup. One shared loop walks
 * the bytes, and each public function hands it a lookup that turns a byte pair into a table cell
 * or declines it.
 */
#include "foundation/GbBig5Convert.h"

#include <cstring>

namespace {

template <typename Lookup>
char* convertInPlace(char* text, Lookup lookup)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    if (length > kConvertMaxInput)
        return nullptr;

    char work[kConvertMaxInput + 1] = {};
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        uint16_t cell = 0;
        // A declined pair advances by one byte only, so its second byte may start the next pair. A
        // last lone byte is copied without a lookup.
        if (i + 1 < length && lookup(in[i], in[i + 1], cell)) {
            work[i] = static_cast<char>(cell >> 8);
            work[i + 1] = static_cast<char>(cell & 0xFF);
            i += 2;
        } else {
            work[i] = static_cast<char>(in[i]);
            i += 1;
        }
    }
    // Each step writes as many bytes as it reads, so the length holds and the caller's terminating
    // NUL stays untouched.
    std::memcpy(text, work, length);
    return text;
}

} // namespace

char* ConvertGbToBig5(char* text)
{
    return convertInPlace(text, [](unsigned lead, unsigned trail, uint16_t& cell) {
        if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
            return false;
        cell = GbToBig5Table[(lead - 0xA1) * 94 + (trail - 0xA1)];
        return true;
    });
}

char* ConvertBig5ToGb(char* text)
{
    return convertInPlace(text, [](unsigned lead, unsigned trail, uint16_t& cell) {
        if (lead <= 0xA0)
            return false;
        size_t index;
        if (trail >= 0x40 && trail <= 0x7E)
            index = (lead - 0xA1) * 157 + (trail - 0x40);
        else if (trail >= 0xA1 && trail <= 0xFE)
            index = (lead - 0xA1) * 157 + 63 + (trail - 0xA1);
        else
            return false;
        // Lead 0xFE with trail 0xFE gives 93 * 157 + 63 + 93 = 14757, the last cell; lead 0xFF
        // starts at 14758 and is declined here.
        if (index >= kBig5ToGbTableSize)
            return false;
        cell = Big5ToGbTable[index];
        return true;
    });
}
