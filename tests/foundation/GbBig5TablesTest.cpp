// The code tables against the character sets as iconv knows them, and the
// in-place routines' index rules.
#include "foundation/GbBig5Convert.h"
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Rows of 94 cells, lead and trail both counted from 0xA1: B9FA is 24 * 94 + 89 = cell 2345. Both
// bytes must be at least 0xA1, since the unsigned subtraction wraps below that.
uint16_t gbCell(unsigned lead, unsigned trail) { return GbToBig5Table[(lead - 0xA1) * 94 + (trail - 0xA1)]; }

// High byte first, the order in which both character sets store a pair in text.
std::string bytesOf(uint16_t code) { return {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}; }

std::string gbCode(const char* utf8) { return platform::encoding::fromUtf8(utf8, "GB2312"); }
std::string big5Code(const char* utf8) { return platform::encoding::fromUtf8(utf8, "BIG5"); }

// Each lead byte owns 157 cells: 63 for trails 0x40 to 0x7E, then 94 for trails from 0xA1. B56F is
// 20 * 157 + 47 = 3187, and B0EA is 15 * 157 + 63 + 73 = 2491. The code must be a valid pair,
// because a trail in the gap between the ranges would land on another character's cell.
uint16_t big5Cell(const std::string& code)
{
    // Without the cast a byte such as 0xB0 would be negative where char is signed, and the index
    // would fall outside the table.
    const auto lead = static_cast<unsigned char>(code[0]);
    const auto trail = static_cast<unsigned char>(code[1]);
    const size_t index = trail <= 0x7E ? (lead - 0xA1) * 157 + (trail - 0x40) : (lead - 0xA1) * 157 + 63 + (trail - 0xA1);
    return Big5ToGbTable[index];
}

uint16_t gbCellOf(const std::string& code) { return gbCell(static_cast<unsigned char>(code[0]), static_cast<unsigned char>(code[1])); }

} // namespace

TEST(GbBig5Tables, AnchorsOfTheCustomaryCorrespondence)
{
    // The published codes: GB2312 B9FA and B7A2, Big5 B0EA and B56F.
    EXPECT_EQ(gbCode("国"), "\xB9\xFA");
    EXPECT_EQ(gbCell(0xB9, 0xFA), 0xB0EA);
    EXPECT_EQ(gbCell(0xB7, 0xA2), 0xB56F);
    EXPECT_EQ(gbCell(0xB9, 0xE8), kNoCounterpartCode); // 硅
    EXPECT_EQ(big5Cell("\xB0\xEA"), 0xB9FA);
    EXPECT_EQ(big5Cell("\xB5\x6F"), 0xB7A2);
}

TEST(GbBig5Tables, EveryCellIsACodeOfTheOtherSetOrTheMarker)
{
    // Markers are counted so that the totals can be bounded at the end; every other cell must
    // convert to UTF-8, an empty result being taken as no such code.
    size_t gbMarkers = 0;
    for (size_t i = 0; i < kGbToBig5TableSize; ++i) {
        if (GbToBig5Table[i] == kNoCounterpartCode) {
            ++gbMarkers;
            continue;
        }
        EXPECT_FALSE(platform::encoding::toUtf8(bytesOf(GbToBig5Table[i]), "BIG5").empty()) << "cell " << i;
    }
    size_t big5Markers = 0;
    for (size_t i = 0; i < kBig5ToGbTableSize; ++i) {
        if (Big5ToGbTable[i] == kNoCounterpartCode) {
            ++big5Markers;
            continue;
        }
        EXPECT_FALSE(platform::encoding::toUtf8(bytesOf(Big5ToGbTable[i]), "GB2312").empty()) << "cell " << i;
    }
    // GB2312 leaves 733 of its 8178 cells unassigned, Big5 far more of its rows.
    EXPECT_GE(gbMarkers, 733u);
    // The upper bound leaves room for assigned characters without a counterpart, yet fails for a
    // table made up largely of markers.
    EXPECT_LT(gbMarkers, 2000u);
    EXPECT_GT(big5Markers, 5000u);
}

TEST(GbBig5Tables, CharactersSharedByBothScriptsMapToThemselves)
{
    for (const char* same : {"中", "人", "大", "我", "，"}) {
        SCOPED_TRACE(same);
        const std::string gb = gbCode(same);
        const std::string big5 = big5Code(same);
        ASSERT_EQ(gb.size(), 2u);
        ASSERT_EQ(big5.size(), 2u);
        // Checked in both directions, so a cell that is right in one table cannot hide a wrong one
        // in the other.
        EXPECT_EQ(bytesOf(gbCellOf(gb)), big5);
        EXPECT_EQ(bytesOf(big5Cell(big5)), gb);
    }
}

// The literals are split before "b" because that letter is a hex digit and would otherwise be read
// as part of the escape in front of it.
TEST(GbBig5Convert, RewritesPairsInPlaceAndKeepsOtherBytes)
{
    // "a国b发" in GB2312 with a lone trailing lead byte.
    std::string text = "a\xB9\xFA" "b\xB7\xA2\xB9";
    ASSERT_NE(ConvertGbToBig5(text.data()), nullptr);
    // The last 0xB9 has only the terminator after it, so it forms no pair and stays as it is.
    EXPECT_EQ(text, "a\xB0\xEA" "b\xB5\x6F\xB9");

    std::string back = "a\xB0\xEA" "b\xB5\x6F";
    ASSERT_NE(ConvertBig5ToGb(back.data()), nullptr);
    EXPECT_EQ(back, "a\xB9\xFA" "b\xB7\xA2");

    std::string noCounterpart = "\xB9\xE8";
    ConvertGbToBig5(noCounterpart.data());
    // Two spaces replace the two bytes, which keeps the text's length unchanged.
    EXPECT_EQ(noCounterpart, "  ");
}

TEST(GbBig5Convert, Big5TrailOutsideItsRangesIsCopied)
{
    // 0x80 is no Big5 trail byte: both bytes pass through one by one.
    std::string text = "\xB0\x80";
    ConvertBig5ToGb(text.data());
    EXPECT_EQ(text, "\xB0\x80");
}

TEST(GbBig5Convert, RefusesInputLongerThanItsBuffer)
{
    // The limit itself is still accepted; one byte more is refused.
    std::string fits(kConvertMaxInput, 'a');
    EXPECT_NE(ConvertGbToBig5(fits.data()), nullptr);
    // Filled with lead bytes rather than letters, so that pairs rewritten before the refusal could
    // show in the comparison with the copy.
    std::string tooLong(kConvertMaxInput + 1, '\xB9');
    const std::string before = tooLong;
    EXPECT_EQ(ConvertGbToBig5(tooLong.data()), nullptr);
    EXPECT_EQ(ConvertBig5ToGb(tooLong.data()), nullptr);
    EXPECT_EQ(tooLong, before);
    EXPECT_EQ(ConvertGbToBig5(nullptr), nullptr);
}
