/*
 * Reads UTF-8 one character at a time and counts each as one or two UTF-16 units, so text can be
 * measured, cut and converted by units while it stays stored as bytes. Every walk over UTF-8 input
 * goes through decodeAt(), which consumes at least one byte, so the loops end on broken input too
 * and agree on how it counts. The cutting functions share unitRange(); writing goes through
 * appendUtf8().
 */
#include "platform/Utf16.h"

#include <cstdint>

namespace platform::utf16 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t codePoint;
    size_t bytes;
    // Needed beside the code point: a U+FFFD properly written in the input (EF BF BD) decodes to
    // the same value as a malformed byte.
    bool valid;
};

// One character at `pos`; malformed input consumes exactly one byte.
Decoded decodeAt(std::string_view s, size_t pos)
{
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80)
        return {lead, 1, true};

    size_t need;
    char32_t cp;
    // Smallest code point that needs this many bytes; anything below it is an overlong form.
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1; cp = lead & 0x1F; minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2; cp = lead & 0x0F; minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3; cp = lead & 0x07; minimum = 0x10000;
    } else {
        return {kReplacement, 1, false};
    }
    // The last continuation byte sits at pos + need, so that index must lie inside the text; a
    // sequence cut off by the end counts as malformed.
    if (pos + need >= s.size())
        return {kReplacement, 1, false};
    for (size_t i = 1; i <= need; ++i) {
        unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80)
            return {kReplacement, 1, false};
        // Each continuation byte adds six bits: E2 82 AC starts as 0x2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {kReplacement, 1, false};
    return {cp, need + 1, true};
}

size_t unitsOf(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }


// Copies the characters lying wholly inside units [from, to), re-encoding
// malformed bytes so the answer is valid UTF-8.
std::string unitRange(std::string_view utf8, size_t from, size_t to)
{
    std::string out;
    size_t unit = 0;
    for (size_t pos = 0; pos < utf8.size() && unit < to;) {
        Decoded d = decodeAt(utf8, pos);
        size_t next = unit + unitsOf(d.codePoint);
        // With "a", U+1F600 and "b" at units 0, 1-2 and 3, the range [2, 4) gives just "b",
        // because the pair starts before 2; [0, 2) gives just "a", because the pair would end at
        // 3.
        if (unit >= from && next <= to) {
            if (d.valid)
                out.append(utf8.substr(pos, d.bytes));
            else
                appendUtf8(out, kReplacement);
        }
        unit = next;
        pos += d.bytes;
    }
    return out;
}


} // namespace

size_t length(std::string_view utf8)
{
    size_t units = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        Decoded d = decodeAt(utf8, pos);
        units += unitsOf(d.codePoint);
        pos += d.bytes;
    }
    return units;
}

std::string substring(std::string_view utf8, size_t from, size_t len)
{
    // Saturates instead of wrapping, so a huge `len` means "to the end".
    size_t to = len > SIZE_MAX - from ? SIZE_MAX : from + len;
    return unitRange(utf8, from, to);
}

std::string prefix(std::string_view utf8, size_t n)
{
    return unitRange(utf8, 0, n);
}

std::string suffix(std::string_view utf8, size_t from)
{
    return unitRange(utf8, from, SIZE_MAX);
}

size_t unitIndexToByte(std::string_view utf8, size_t unitIndex)
{
    size_t unit = 0;
    size_t pos = 0;
    // Stops at the first character boundary at or past the index: for "a", U+1F600, "b", index 2
    // lies inside the pair and gives byte 5, where "b" starts.
    while (pos < utf8.size() && unit < unitIndex) {
        Decoded d = decodeAt(utf8, pos);
        unit += unitsOf(d.codePoint);
        pos += d.bytes;
    }
    return pos;
}

std::u16string toUtf16(std::string_view utf8)
{
    std::u16string out;
    // Enough for any input: no character has more units than bytes, and a malformed byte gives one
    // unit.
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        Decoded d = decodeAt(utf8, pos);
        if (d.codePoint >= 0x10000) {
            // U+1F600 leaves 0xF600: its upper ten bits 0x3D give D83D, its lower ten 0x200 give
            // DE00.
            char32_t v = d.codePoint - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char16_t>(d.codePoint);
        }
        pos += d.bytes;
    }
    return out;
}

std::string fromUtf16(std::u16string_view units)
{
    std::string out;
    // Three bytes a unit is the most needed: a pair takes four bytes for its two units.
    out.reserve(units.size() * 3);
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] <= 0xDFFF) {
            // Steps over the low half here, so the loop does not meet it again as a lone
            // surrogate.
            char32_t low = units[++i];
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes)
{
    for (size_t pos = 0; pos < bytes.size();) {
        Decoded d = decodeAt(bytes, pos);
        if (!d.valid)
            return false;
        pos += d.bytes;
    }
    return true;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace platform::utf16
