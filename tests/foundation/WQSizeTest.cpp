#include "foundation/WQSize.h"

#include "platform/TextMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using platform::Font;
using platform::TextMeasure;

namespace {

const Font kFont = Font::systemFont(14);

double measuredWidth(const std::string& text)
{
    return TextMeasure::boundingSize(text, kFont).width;
}

} // namespace

TEST(WQSize, SingleLineIsOnePointWiderThanTheCutWidthAndOneLineTall)
{
    const double line = TextMeasure::lineHeight(kFont);
    ASSERT_NE(line, std::floor(line)); // the cut must be visible
    for (const std::string text : {"Velmora", "主播在线 Live!", "a b c"}) {
        SCOPED_TRACE(text);
        double measured = measuredWidth(text);
        ASSERT_NE(measured, std::floor(measured));
        platform::Size byWidth = WQSize::sizeWithFontByWidth(text, kFont, 320);
        EXPECT_EQ(byWidth.width, std::floor(measured) + 1);
        EXPECT_EQ(byWidth.height, std::floor(line));
        EXPECT_EQ(WQSize::sizeWithFontByHeight(text, kFont, 40), byWidth);
    }
    // An ideograph is one em: 14 points measured, 15 answered.
    EXPECT_EQ(WQSize::sizeWithFontByWidth("国国", kFont, 320).width, 29);
}

TEST(WQSize, ByWidthWrapsAndByHeightDoesNot)
{
    const double line = TextMeasure::lineHeight(kFont);
    const std::string text = "欢迎来到直播间 welcome to the room";
    double oneLine = measuredWidth(text);
    for (double width : {oneLine / 2 + 1, oneLine / 3 + 1}) {
        platform::Size wrapped = WQSize::sizeWithFontByWidth(text, kFont, width);
        int lines = static_cast<int>(TextMeasure::boundingSize(text, kFont, width).height / line + 0.5);
        SCOPED_TRACE(width);
        EXPECT_GE(lines, 2);
        // Whole lines cut once, not each line cut and summed.
        EXPECT_EQ(wrapped.height, std::floor(lines * line));
        EXPECT_LE(wrapped.width, std::floor(width) + 1);
    }
    platform::Size unwrapped = WQSize::sizeWithFontByHeight(text, kFont, 20);
    EXPECT_EQ(unwrapped.width, std::floor(oneLine) + 1);
    EXPECT_EQ(unwrapped.height, std::floor(line));
    // Line breaks still make lines under a fixed height, as far as they fit.
    EXPECT_EQ(WQSize::sizeWithFontByHeight("a\nb\nc", kFont, 1000).height, std::floor(3 * line));
    EXPECT_EQ(WQSize::sizeWithFontByHeight("a\nb\nc", kFont, 2 * line).height, std::floor(2 * line));
}

TEST(WQSize, EmptyAndEmojiTexts)
{
    EXPECT_EQ(WQSize::sizeWithFontByWidth("", kFont, 100), (platform::Size{1, 0}));
    EXPECT_EQ(WQSize::sizeWithFontByHeight("", kFont, 100), (platform::Size{1, 0}));
    platform::Size emoji = WQSize::sizeWithFontByWidth("\xF0\x9F\x8E\x81 gift", kFont, 10);
    EXPECT_GT(emoji.width, 1);
    EXPECT_GE(emoji.height, std::floor(TextMeasure::lineHeight(kFont)));
}
