/*
 * Supplies the lyric cipher key and the XOR mask, taking each value from the distribution settings
 * when it is well formed and from the built-in constants otherwise. The length check is shared, so
 * callers can slice what it returns without further bounds tests; the mask also has its digits
 * checked. Nothing is cached: each call reads the settings again.
 */
#include "karaoke/lyrics/LyricKeys.h"

#include "foundation/VMUitily.h"
#include "karaoke/lyrics/DES.h"
#include "platform/Log.h"

#include <charconv>

namespace {

constexpr const char* kDefaultKeyTable = "Lq7vM2xaRt4hN8wZ" "Pc3kY6bsGd9fJ1ue"
                                         "Hm5oW0rnVy2iTz8g" "Ek4pXa7lBq1sCj6d" "Fw9tUh3mKr5vOn0y";
constexpr const char* kDefaultSelector = "VmLyricSel";
constexpr std::array<uint8_t, 16> kDefaultXorTable = {0x5A, 0xC3, 0x17, 0x8E, 0x29, 0xF4, 0x61, 0xB0,
                                                       0x3D, 0x92, 0x4F, 0xE7, 0x06, 0x7B, 0xD8, 0xA5};

// The setting when it has the expected length, else the built-in value. A
// malformed setting is reported by name only.
std::string settingOfLength(const char* key, size_t length, const char* fallback)
{
    std::string value = VMUitily::defaultUitily().settingText(key);
    if (value.empty())
        return fallback;
    if (value.size() != length) {
        VLOG_WARN("distribution setting %s has the wrong length; the built-in value is used", key);
        return fallback;
    }
    return value;
}

} // namespace

std::array<std::string, 10> LyricKeys::keyTable()
{
    const std::string all = settingOfLength("lyricKeyTable", 80, kDefaultKeyTable);
    std::array<std::string, 10> keys;
    // Key i occupies characters i * 8 to i * 8 + 7, so key 3 is characters 24 to 31 of the 80.
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = all.substr(i * 8, 8);
    return keys;
}

std::string LyricKeys::selector()
{
    return settingOfLength("lyricKeySelector", 10, kDefaultSelector);
}

std::array<uint8_t, 16> LyricKeys::xorTable()
{
    const std::string hex = settingOfLength("lyricXorTable", 32, "");
    if (hex.empty())
        return kDefaultXorTable;
    std::array<uint8_t, 16> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        const char* pair = hex.data() + 2 * i;
        const auto [end, error] = std::from_chars(pair, pair + 2, table[i], 16);
        // Both tests are needed: for "4G" the conversion succeeds on the digit 4 and stops early,
        // which only end shows. One bad pair discards the whole table, so set and built-in bytes
        // are never mixed.
        if (error != std::errc() || end != pair + 2) {
            VLOG_WARN("distribution setting lyricXorTable is not hexadecimal; the built-in value is used");
            return kDefaultXorTable;
        }
    }
    return table;
}

std::string LyricKeys::lyricKey()
{
    return DES::SelectKey(selector(), keyTable());
}
