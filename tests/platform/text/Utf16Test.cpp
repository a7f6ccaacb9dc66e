/*
 * Checks the functions that measure and cut UTF-8 text in UTF-16 units, where a character outside
 * the basic plane counts as two. Lengths and units are compared with what the iconv-based
 * conversion to UTF-16LE yields, and cuts are checked both by table and by trying each range of a
 * mixed text. The rule throughout is that a cut never splits a surrogate pair, and that malformed
 * input is still counted and comes out as valid UTF-8.
 */
#include "platform/TextEncoding.h"
#include "platform/Utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace utf16 = platform::utf16;

namespace {

// U+1F600 (emoji) and U+20000 (CJK extension B): two units each.
const std::string kEmoji = "\xF0\x9F\x98\x80";
const std::string kExtB = "\xF0\xA0\x80\x80";

} // namespace

TEST(Utf16, LengthCountsUnitsLikeIconvUtf16)
{
    const std::string texts[] = {
        "", "abc", "中文", kEmoji, kExtB, "a" + kEmoji + "b" + kExtB + "c", "é ü ß", "昵称长度为10字符",
        kEmoji + kEmoji + kEmoji,
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        // Each unit is two bytes, and naming the byte order keeps iconv from putting a byte order
        // mark in front, which would add one to each count.
        size_t expected = platform::encoding::fromUtf8(text, "UTF-16LE").size() / 2;
        EXPECT_EQ(utf16::length(text), expected);
        EXPECT_EQ(utf16::toUtf16(text).size(), expected);
    }
    // 1 + 2 + 1 + 2 + 1 units, though the text has five characters and eleven bytes.
    EXPECT_EQ(utf16::length("a" + kEmoji + "b" + kExtB + "c"), 7u);
}

TEST(Utf16, ToUtf16MatchesIconvAndRoundTrips)
{
    std::string text = "主播 " + kEmoji + " and " + kExtB + "!";
    std::u16string units = utf16::toUtf16(text);
    std::string le = platform::encoding::fromUtf8(text, "UTF-16LE");
    ASSERT_EQ(le.size(), units.size() * 2);
    for (size_t i = 0; i < units.size(); ++i) {
        // The low byte comes first: U+4E3B arrives as 3B 4E and is joined as 0x3B | 0x4E00.
        // Without the casts to unsigned char, a low byte from 0x80 up could be sign-extended and
        // spoil the high half.
        char16_t fromIconv = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i])
                                                   | (static_cast<unsigned char>(le[2 * i + 1]) << 8));
        EXPECT_EQ(units[i], fromIconv) << "unit " << i;
    }
    EXPECT_EQ(utf16::fromUtf16(units), text);
}

TEST(Utf16, SubstringKeepsSurrogatePairsWhole)
{
    const std::string text = "a" + kEmoji + "b" + kExtB + "c"; // units: a E E b X X c
    const struct {
        size_t from, len;
        std::string expected;
    } cases[] = {
        {0, 1, "a"},
        {0, 2, "a"},                 // would end inside the emoji
        {0, 3, "a" + kEmoji},
        {1, 2, kEmoji},
        {2, 2, "b"},                 // starts inside the emoji
        {1, 1, ""},
        {3, 3, "b" + kExtB},
        {4, 3, kExtB + "c"},
        {5, 10, "c"},
        {0, 100, text},
        {7, 1, ""},
        {100, 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + "+" + std::to_string(c.len));
        EXPECT_EQ(utf16::substring(text, c.from, c.len), c.expected);
    }
    EXPECT_EQ(utf16::prefix(kEmoji + kEmoji, 3), kEmoji);
    EXPECT_EQ(utf16::prefix("12345678901234", 11), "12345678901");
    // The number is the unit to start from, not how many to keep: unit 2 lies inside the emoji, so
    // the result begins at "b" and is four units long.
    EXPECT_EQ(utf16::suffix(text, 2), "b" + kExtB + "c");
}

TEST(Utf16, EveryCutIsValidUtf8WithinTheAskedUnits)
{
    const std::string text = "x" + kEmoji + "中" + kExtB + kEmoji + "é" + kExtB;
    // The text has 11 units; both loops go to 12 so that starts and lengths just past the end are
    // tried too.
    const size_t total = utf16::length(text);
    for (size_t from = 0; from <= total + 1; ++from) {
        for (size_t len = 0; len <= total + 1; ++len) {
            std::string piece = utf16::substring(text, from, len);
            ASSERT_TRUE(utf16::isValidUtf8(piece)) << from << "+" << len;
            EXPECT_LE(utf16::length(piece), len);
            // A piece must be an unbroken run of the original bytes, which rules out replacement
            // characters put in at the cuts.
            EXPECT_NE(text.find(piece), std::string::npos);
            // Converting the piece must succeed: a half pair would make iconv refuse it.
            if (!piece.empty()) {
                // Empty pieces are left out above because fromUtf8 answers them with the empty
                // text, the same as a failure.
                EXPECT_FALSE(platform::encoding::fromUtf8(piece, "UTF-16LE").empty());
            }
        }
    }
}

TEST(Utf16, UnitIndexToByte)
{
    const std::string text = "a" + kEmoji + "b";
    EXPECT_EQ(utf16::unitIndexToByte(text, 0), 0u);
    EXPECT_EQ(utf16::unitIndexToByte(text, 1), 1u);
    EXPECT_EQ(utf16::unitIndexToByte(text, 2), 5u); // inside the pair: after it
    EXPECT_EQ(utf16::unitIndexToByte(text, 3), 5u);
    // Unit 4 is the end of the text: 1 + 4 + 1 bytes. Indexes beyond it give the same byte offset
    // instead of running past the end.
    EXPECT_EQ(utf16::unitIndexToByte(text, 4), 6u);
    EXPECT_EQ(utf16::unitIndexToByte(text, 99), 6u);
}

TEST(Utf16, MalformedInputStaysCountableAndComesOutValid)
{
    const std::string bad = "a\xFF" "b\xE4\xB8"; // stray byte, truncated character
    // Each byte that is not part of a whole character counts as one unit: a, FF, b, E4 and B8 make
    // five.
    EXPECT_EQ(utf16::length(bad), 5u);
    std::string piece = utf16::substring(bad, 0, 5);
    EXPECT_TRUE(utf16::isValidUtf8(piece));
    // The count and the output agree: three bad bytes become three U+FFFD, one unit each, so the
    // length is still five after the repair.
    EXPECT_EQ(piece, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");

    std::u16string loneHigh = u"x";
    // 0xD83D is the first half of a pair with nothing after it; 0xDE00 below is a second half with
    // nothing before it. Neither has a UTF-8 form, so each becomes U+FFFD.
    loneHigh += static_cast<char16_t>(0xD83D);
    EXPECT_EQ(utf16::fromUtf16(loneHigh), "x\xEF\xBF\xBD");
    std::u16string loneLow(1, static_cast<char16_t>(0xDE00));
    EXPECT_EQ(utf16::fromUtf16(loneLow), "\xEF\xBF\xBD");
}

TEST(Utf16, IsValidUtf8)
{
    // The cases sit on both sides of the limits: F4 8F BF BF is the last code point and F4 90 80
    // 80 the one after it, so checking only the lead byte would not tell them apart.
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"中文" + kEmoji + kExtB, true},
        {"\xF4\x8F\xBF\xBF", true},     // U+10FFFF
        {"\xC0\x80", false},            // overlong NUL
        {"\xE0\x80\xAF", false},        // overlong
        {"\xED\xA0\x80", false},        // surrogate
        {"\xF4\x90\x80\x80", false},    // above U+10FFFF
        {"\xE4\xB8", false},            // truncated
        {"\x80", false},                // stray continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf16::isValidUtf8(c.bytes), c.valid) << c.bytes;
}
