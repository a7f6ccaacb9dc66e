// The table-driven script conversion against the character-by-character one
// it replaced, which encoded each Han character with iconv, rewrote its code
// through the code tables and decoded the result with iconv again. Both must
// agree on every character of the GB2312 and Big5 ranges, alone and in one
// long line, in both directions.
#include "foundation/GbBig5Convert.h"
#include "foundation/VMStringCategory.h"
#include "platform/TextEncoding.h"
#include "platform/Utf16.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

bool isHanZi(char16_t unit) { return unit >= 0x4E00 && unit <= 0x9FA5; }

// The former conversion, as it was: two converters opened per Han character.
std::optional<std::string> formerBig5CharToGb(const std::string& character)
{
    std::string code = platform::encoding::fromUtf8(character, "BIG5");
    if (code.size() != 2)
        return std::nullopt;
    if (!ConvertBig5ToGb(code.data()) || code == "  ")
        return std::nullopt;
    std::string decoded = platform::encoding::toUtf8(code, "GB18030");
    if (decoded.empty())
        return std::nullopt;
    return decoded;
}

std::optional<std::string> formerGbCharToBig5(const std::string& character)
{
    std::string code = platform::encoding::fromUtf8(character, "GB18030");
    if (code.size() != 2)
        return std::nullopt;
    const auto lead = static_cast<unsigned char>(code[0]);
    const auto trail = static_cast<unsigned char>(code[1]);
    if (lead < 0xA1 || lead > 0xF7 || trail < 0xA1 || trail > 0xFE)
        return std::nullopt;
    if (!ConvertGbToBig5(code.data()) || code == "  ")
        return std::nullopt;
    std::string decoded = platform::encoding::toUtf8(code, "BIG5");
    if (decoded.empty())
        return std::nullopt;
    return decoded;
}

using FormerChar = std::optional<std::string> (*)(const std::string&);

std::string formerConversion(const std::string& text, FormerChar convert)
{
    std::u16string out;
    for (const char16_t unit : platform::utf16::toUtf16(text)) {
        if (!isHanZi(unit)) {
            out += unit;
            continue;
        }
        const auto converted = convert(platform::utf16::fromUtf16(std::u16string_view(&unit, 1)));
        out += converted ? platform::utf16::toUtf16(*converted) : std::u16string(1, unit);
    }
    return platform::utf16::fromUtf16(out);
}

// Every character of a two-byte range of the charset, each as UTF-8.
std::vector<std::string> charactersOf(const char* charset, unsigned firstLead, unsigned lastLead,
                                      std::vector<std::pair<unsigned, unsigned>> trails)
{
    std::vector<std::string> characters;
    for (unsigned lead = firstLead; lead <= lastLead; ++lead)
        for (const auto& [first, last] : trails)
            for (unsigned trail = first; trail <= last; ++trail) {
                const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
                std::string character = platform::encoding::toUtf8(code, charset);
                if (!character.empty())
                    characters.push_back(std::move(character));
            }
    return characters;
}

struct Range {
    const char* name;
    std::vector<std::string> characters;
};

const std::vector<Range>& ranges()
{
    static const std::vector<Range> all = {
        {"GB2312", charactersOf("GB18030", 0xA1, 0xF7, {{0xA1, 0xFE}})},
        {"Big5", charactersOf("BIG5", 0xA1, 0xF9, {{0x40, 0x7E}, {0xA1, 0xFE}})},
    };
    return all;
}

TEST(ScriptTables, EveryCharacterConvertsAsBefore)
{
    for (const auto& range : ranges()) {
        // The sets hold 7,445 and 13,000-odd characters; anything far smaller
        // means iconv did not decode the range at all.
        ASSERT_GT(range.characters.size(), 7000u) << range.name;
        size_t changed = 0;
        for (const auto& character : range.characters) {
            const std::string traditional = VMStringCategory::gbToBig5(character);
            const std::string simplified = VMStringCategory::big5ToGb(character);
            ASSERT_EQ(traditional, formerConversion(character, formerGbCharToBig5)) << range.name << " " << character;
            ASSERT_EQ(simplified, formerConversion(character, formerBig5CharToGb)) << range.name << " " << character;
            changed += traditional != character;
        }
        // Thousands of simplified characters have a traditional form.
        if (std::string(range.name) == "GB2312") {
            EXPECT_GT(changed, 2000u);
        }
    }
}

TEST(ScriptTables, AWholeRangeInOneLineConvertsAsBefore)
{
    for (const auto& range : ranges()) {
        std::string line = "Live 123 ";
        for (const auto& character : range.characters)
            line += character;
        line += " é😀";
        EXPECT_EQ(VMStringCategory::gbToBig5(line), formerConversion(line, formerGbCharToBig5)) << range.name;
        EXPECT_EQ(VMStringCategory::big5ToGb(line), formerConversion(line, formerBig5CharToGb)) << range.name;
    }
}

TEST(ScriptTables, KnownPairsAndMalformedText)
{
    // Pairs any simplified/traditional chart gives.
    EXPECT_EQ(VMStringCategory::gbToBig5("国发来礼"), "國發來禮");
    EXPECT_EQ(VMStringCategory::big5ToGb("國發來禮"), "国发来礼");
    const std::string malformed = "\xE5\x9B";
    EXPECT_EQ(VMStringCategory::gbToBig5(malformed), malformed);
    EXPECT_EQ(VMStringCategory::big5ToGb(""), "");
}

} // namespace
