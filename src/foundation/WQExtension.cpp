/*
 * Reads JSON members without failing on a wrong type, and decodes base64 by gathering four 6-bit
 * values into three bytes.
 */
#include "foundation/WQExtension.h"

namespace WQExtension {

const nlohmann::json& objectForKey(const nlohmann::json& dictionary, std::string_view key)
{
    // Static, so the returned reference stays valid after the call. A reference to a found member
    // lives only as long as the dictionary.
    static const nlohmann::json kNull;
    if (!dictionary.is_object())
        return kNull;
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? kNull : *it;
}

std::vector<uint8_t> base64Decoded(std::string_view text)
{
    std::vector<uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    uint8_t group[4];
    int filled = 0;
    for (const char ch : text) {
        int value;
        if (ch >= 'A' && ch <= 'Z')
            value = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            value = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            value = ch - '0' + 52;
        else if (ch == '+')
            value = 62;
        else if (ch == '/')
            value = 63;
        else if (ch == '=') {
            // "TQ==" holds 19 and 16 here: 19 << 2 | 16 >> 4 is 77, "M". With a single value the
            // low two bits are 0.
            if (filled >= 1)
                out.push_back(static_cast<uint8_t>((group[0] << 2) | (filled >= 2 ? group[1] >> 4 : 0)));
            if (filled == 3)
                out.push_back(static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2)));
            return out;
        } else
            continue;
        group[filled++] = static_cast<uint8_t>(value);
        if (filled == 4) {
            out.push_back(static_cast<uint8_t>((group[0] << 2) | (group[1] >> 4)));
            out.push_back(static_cast<uint8_t>((group[1] << 4) | (group[2] >> 2)));
            out.push_back(static_cast<uint8_t>((group[2] << 6) | group[3]));
            filled = 0;
        }
    }
    // One to three values still waiting in the group are not written.
    return out;
}

} // namespace WQExtension
