#include "platform/Font.h"
#include "platform/TextMeasure.h"

#include "SfntReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using platform::Font;
using platform::FontError;
using platform::TextMeasure;

namespace {

// The face fonts-wqy-microhei installs; the system font resolves to it on
// the build machines.
const std::filesystem::path kFontFile = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

class TextMeasureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(std::filesystem::exists(kFontFile)) << "install fonts-wqy-microhei";
    }
    // The same face named by file, so the answers compare with the file's tables.
    static Font font(double size, bool bold = false) { return Font{{}, kFontFile, size, bold}; }
    static const SfntReader& sfnt()
    {
        static const SfntReader reader(kFontFile);
        return reader;
    }
    static double lineHeight(double size)
    {
        return (sfnt().ascender() - sfnt().descender() + sfnt().lineGap()) * size / sfnt().unitsPerEm();
    }
};

} // namespace

TEST_F(TextMeasureTest, SystemFontResolvesToAFaceWithChinese)
{
    for (bool bold : {false, true}) {
        platform::FontFace face = platform::resolveFont(Font::systemFont(14));
        if (bold)
            face = platform::resolveFont(Font::boldSystemFont(14));
        EXPECT_TRUE(std::filesystem::exists(face.file)) << face.file;
        EXPECT_EQ(face.file, kFontFile);
        // The face has regular weight only, so bold is drawn emboldened.
        EXPECT_EQ(face.syntheticBold, bold);
    }
    EXPECT_EQ(TextMeasure::boundingSize("中文 Latin", Font::systemFont(16)),
              TextMeasure::boundingSize("中文 Latin", font(16)));
}

TEST_F(TextMeasureTest, SingleLineMatchesTheFontTablesReadApart)
{
    const SfntReader& sfnt = TextMeasureTest::sfnt();
    ASSERT_FALSE(sfnt.hasKernTable()); // pairs would shift the sums below
    struct Case {
        std::string text;
        std::u16string units;
        double size;
    } cases[] = {
        {"Velmora", u"Velmora", 16},
        {"主播 Live 123!", u"主播 Live 123!", 13.5},
        {"国发硅", u"国发硅", 20},
        {"ij WW ..", u"ij WW ..", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        platform::Size size = TextMeasure::boundingSize(c.text, font(c.size));
        EXPECT_NEAR(size.width, double(sfnt.advanceOf(c.units)) * c.size / sfnt.unitsPerEm(), 1e-9);
        EXPECT_NEAR(size.height, lineHeight(c.size), 1e-9);
    }
    // Ideographs are one em wide in a CJK face.
    EXPECT_NEAR(TextMeasure::boundingSize("国国国", font(20)).width, 60, 1e-9);
    EXPECT_NEAR(TextMeasure::lineHeight(font(16)), lineHeight(16), 1e-9);
}

TEST_F(TextMeasureTest, WrapsByWordsAroundIdeographsAndCutsOverlongWords)
{
    const Font f = font(16);
    const double line = lineHeight(16);
    auto width = [&](const std::string& t) { return TextMeasure::boundingSize(t, f).width; };
    struct Case {
        std::string text;
        double maxWidth;
        int lines;
        double widest;
    } cases[] = {
        // Fits exactly: one line.
        {"hello world", width("hello world"), 1, width("hello world")},
        // Just too narrow: the last word moves down; the space at the break does not count.
        {"hello world", width("hello world") - 0.01, 2, std::max(width("hello"), width("world"))},
        {"aa bb cc dd", width("aa bb") + 0.5, 2, width("aa bb")},
        // Ideographs break between any two: three per line.
        {"国国国国国国国国国国", 50, 4, 48},
        // Closing punctuation stays with the character before it.
        {"国国国。", 48, 2, width("国国")},
        // A word wider than the line is cut between letters.
        {"abcdefghij", width("abcd") + 0.1, 3, width("abcd")},
        // A width below one character still places one per line.
        {"国国", 1, 2, 16},
        // Line breaks always start a line; a break at the very end does not.
        {"ab\ncd", TextMeasure::unlimited, 2, width("ab")},
        {"ab\r\ncd\rx\u2028y", TextMeasure::unlimited, 4, width("ab")},
        {"ab\n", TextMeasure::unlimited, 1, width("ab")},
        {"ab\n\n", TextMeasure::unlimited, 2, width("ab")},
        {"\n", TextMeasure::unlimited, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.maxWidth));
        platform::Size size = TextMeasure::boundingSize(c.text, f, c.maxWidth);
        EXPECT_NEAR(size.height, c.lines * line, 1e-9);
        EXPECT_NEAR(size.width, c.widest, 1e-9);
    }
}

TEST_F(TextMeasureTest, NarrowerWidthGrowsHeightByWholeLines)
{
    const std::string text = "今天的直播 is really great, 大家好 welcome to the room 欢迎欢迎";
    const double line = lineHeight(15);
    double previousHeight = 0;
    for (double maxWidth : {1000.0, 300.0, 200.0, 120.0, 60.0, 20.0}) {
        SCOPED_TRACE(maxWidth);
        platform::Size size = TextMeasure::boundingSize(text, font(15), maxWidth);
        double lines = size.height / line;
        EXPECT_NEAR(lines, std::round(lines), 1e-9);
        EXPECT_GE(size.height, previousHeight);
        EXPECT_LE(size.width, maxWidth + 1e-9);
        previousHeight = size.height;
    }
    EXPECT_GT(previousHeight, line * 5);
}

TEST_F(TextMeasureTest, HeightLimitDropsLinesButKeepsTheFirst)
{
    const double line = lineHeight(16);
    const std::string text = "one\ntwo\nthree";
    EXPECT_NEAR(TextMeasure::boundingSize(text, font(16)).height, 3 * line, 1e-9);
    EXPECT_NEAR(TextMeasure::boundingSize(text, font(16), TextMeasure::unlimited, 2 * line).height, 2 * line, 1e-9);
    EXPECT_NEAR(TextMeasure::boundingSize(text, font(16), TextMeasure::unlimited, 2 * line - 0.5).height, line, 1e-9);
    platform::Size tiny = TextMeasure::boundingSize(text, font(16), TextMeasure::unlimited, 1);
    EXPECT_NEAR(tiny.height, line, 1e-9);
    EXPECT_NEAR(tiny.width, TextMeasure::boundingSize("one", font(16)).width, 1e-9);
}

TEST_F(TextMeasureTest, EmptyEmojiAndMalformedTextsMeasureSafely)
{
    EXPECT_EQ(TextMeasure::boundingSize("", font(16)), (platform::Size{0, 0}));
    EXPECT_EQ(TextMeasure::boundingSize("", font(16), 0, 0), (platform::Size{0, 0}));
    const std::string texts[] = {
        "\xF0\x9F\x98\x80",                                     // 😀, not in the face
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", // family sequence
        "\xE2\x9D\xA4\xEF\xB8\x8F x",                           // heart with a variation selector
        "\xFF\xFE bad \xC3",                                    // malformed UTF-8
        "\xF0\xA0\x80\x80\xF0\xA0\x80\x81",                     // CJK extension B
        std::string("a\0b", 3),
    };
    for (const auto& text : texts) {
        for (double maxWidth : {TextMeasure::unlimited, 5.0, 0.0}) {
            platform::Size size = TextMeasure::boundingSize(text, font(16), maxWidth);
            EXPECT_TRUE(std::isfinite(size.width) && std::isfinite(size.height));
            EXPECT_GT(size.width, 0);
            EXPECT_GE(size.height, lineHeight(16) - 1e-9);
        }
    }
    // Joiners and variation selectors take no room of their own.
    EXPECT_NEAR(TextMeasure::boundingSize("a\u200Db\uFE0F", font(16)).width,
                TextMeasure::boundingSize("ab", font(16)).width, 1e-9);
}

TEST_F(TextMeasureTest, TrailingSpacesCountOnlyAtTheParagraphEnd)
{
    double ab = TextMeasure::boundingSize("ab", font(16)).width;
    double abSpaces = TextMeasure::boundingSize("ab  ", font(16)).width;
    EXPECT_GT(abSpaces, ab);
    // Capped at the line width, so a label never grows for its spaces.
    EXPECT_NEAR(TextMeasure::boundingSize("ab  ", font(16), ab + 1).width, ab + 1, 1e-9);
}

TEST_F(TextMeasureTest, BoldWithoutABoldFaceWidensEachGlyphLikeFreeTypeEmboldening)
{
    const std::string text = "Bold 粗体";
    double regular = TextMeasure::boundingSize(text, font(24)).width;
    double bold = TextMeasure::boundingSize(text, font(24, true)).width;
    EXPECT_NEAR(bold - regular, 7 * 24.0 / 24, 1e-9);
    EXPECT_NEAR(TextMeasure::boundingSize(text, font(24, true)).height, lineHeight(24), 1e-9);
}

TEST_F(TextMeasureTest, MissingFontsAreReportedClearly)
{
    try {
        TextMeasure::boundingSize("x", Font{{}, "/nonexistent/face.ttf", 12, false});
        FAIL() << "no error for a missing font file";
    } catch (const FontError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/face.ttf"), std::string::npos) << e.what();
    }
    // A file that is not a font.
    EXPECT_THROW(TextMeasure::boundingSize("x", Font{{}, "/etc/hostname", 12, false}), FontError);
    // An unknown family falls back to an installed face instead of failing.
    EXPECT_GT(TextMeasure::boundingSize("x", Font{"No Such Family Velmora", {}, 12, false}).width, 0);
}

TEST_F(TextMeasureTest, ThreadsMeasureTheSameAsOneThread)
{
    const Font fonts[] = {font(12), Font::systemFont(15), Font::boldSystemFont(18), Font{"DejaVu Sans", {}, 11, false}};
    const std::string text = "直播间 welcome 欢迎";
    std::vector<platform::Size> expected;
    for (const auto& f : fonts)
        expected.push_back(TextMeasure::boundingSize(text, f, 60));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (size_t t = 0; t < std::size(fonts); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                size_t k = (t + static_cast<size_t>(i)) % std::size(fonts);
                if (!(TextMeasure::boundingSize(text, fonts[k], 60) == expected[k]))
                    ++mismatches;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, 0);
}
