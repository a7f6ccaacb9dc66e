/*
 * Measures text and renders small view trees off screen, then checks the geometry and the pixels
 * that come out. Label sizes are compared with what the text layout measures and with the ink
 * actually drawn. One composed screen is also written as a PNG and matched against a stored
 * picture, while the remaining checks read single pixels for opacity, clipping and blur. Pixel
 * coordinates equal view coordinates throughout, as images come out at one pixel per point.
 */
#include "KitFixture.h"
#include "support/GoldenImage.h"

#include "platform/TextLayout.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/UIWindow.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace ui;
using kit_test::KitTest;
using platform::Image;

namespace {

// The box of pixels that are not the background colour.
Rect inkBox(const Image& image, Image::Pixel background)
{
    // The box starts inside out, so the first differing pixel sets all four edges. If none
    // differs, `x1` is still -1 and the result is an empty rectangle.
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!(image.pixel(x, y) == background)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 < 0)
        return Rect();
    // The edges are inclusive, hence the + 1: a lone pixel at (3, 4) gives a box of 1 by 1, not 0
    // by 0.
    return Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

std::filesystem::path outputDir()
{
    auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "ui-snapshots";
    // Does nothing when the directory is already there and throws when it can't be made.
    std::filesystem::create_directories(dir);
    return dir;
}

} // namespace

TEST_F(KitTest, LabelSizeFromPangoIsTheSizeItIsDrawnAt)
{
    // Mixed scripts, an emoji given as its UTF-8 bytes, and a forced line break whose second line
    // is the wider, so that the width can't be taken from the first line alone.
    const std::string texts[] = {"Velmora 直播", "欢迎来到直播间 \xF0\x9F\x8E\x81", "a\nlonger second line"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        auto label = make<UILabel>(Rect(10, 10, 0, 0));
        label->setText(text);
        label->setFont(platform::Font::systemFont(16));
        // Zero lifts the limit on lines; the text with a line break needs it to be measured whole.
        label->setNumberOfLines(0);
        label->setTextColor(blackColor());
        label->sizeToFit();
        Size fitted = label->bounds().size;
        platform::TextStyle style;
        style.font = label->font();
        Size measured = platform::TextLayout::measure(text, style);
        // Fitting rounds up to whole points: a measured width of 52.3 would make a label 53 wide,
        // never one too narrow for its text.
        EXPECT_EQ(fitted.width, std::ceil(measured.width));
        EXPECT_EQ(fitted.height, std::ceil(measured.height));

        auto host = make<UIView>(Rect(0, 0, 300, 100));
        host->setBackgroundColor(whiteColor());
        host->addSubview(label);
        // Has to come before `lastDrawnTextRect()` is read, since that reports the latest drawing.
        Image image = renderImage(*host);
        // Drawn at the measured size, centred in a label of exactly that size.
        Rect drawn = label->lastDrawnTextRect();
        EXPECT_NEAR(drawn.width(), measured.width, 1e-9);
        EXPECT_NEAR(drawn.height(), measured.height, 1e-9);
        EXPECT_NEAR(drawn.y(), (fitted.height - measured.height) / 2, 1e-9);
        // And the ink stays inside that box.
        Rect ink = inkBox(image, Image::Pixel{255, 255, 255, 255});
        ASSERT_FALSE(ink.isEmpty());
        // The label sits at (10, 10) in the host. One pixel of slack on each side allows for soft
        // glyph edges, which count as ink as soon as they differ from pure white.
        EXPECT_GE(ink.x(), 10 - 1);
        EXPECT_GE(ink.y(), 10 - 1);
        EXPECT_LE(ink.maxX(), 10 + fitted.width + 1);
        EXPECT_LE(ink.maxY(), 10 + fitted.height + 1);
    }
}

TEST_F(KitTest, WrappedLabelGrowsByLinesAndTruncatesWhenLimited)
{
    auto label = make<UILabel>();
    label->setFont(platform::Font::systemFont(14));
    label->setText("欢迎来到直播间 welcome to the live room, 大家好");
    label->setNumberOfLines(0);
    // At 1000 points wide the text fits on one line, which gives the height of a single line to
    // compare with.
    Size one = label->sizeThatFits(Size{1000, 0});
    Size wrapped = label->sizeThatFits(Size{100, 0});
    // More than two lines are needed here, or the limit of two set below would cut nothing.
    EXPECT_GT(wrapped.height, one.height * 2);
    EXPECT_LE(wrapped.width, 100);
    label->setNumberOfLines(2);
    Size two = label->sizeThatFits(Size{100, 0});
    EXPECT_LT(two.height, wrapped.height);
    // The 1 makes up for rounding: with lines of 16.4 points, one rounds up to 17 but two to 33,
    // one less than 2 * 17.
    EXPECT_GE(two.height, one.height * 2 - 1);
}

TEST_F(KitTest, GoldenSmallScreenWithChineseEmojiAndPicture)
{
    auto window = make<UIWindow>(Rect(0, 0, 160, 120));
    window->setBackgroundColor(rgb(244, 244, 244));
    auto card = make<UIView>(Rect(8, 8, 144, 104));
    card->setBackgroundColor(whiteColor());
    card->setCornerRadius(8);
    card->setBorderWidth(1);
    card->setBorderColor(rgb(216, 61, 255));
    window->addSubview(card);
    auto picture = make<UIImageView>(UIImage::imageNamed("badge"));
    ASSERT_TRUE(picture->image());
    // In the window the picture covers x 16 to 40 and y 16 to 46, so the pixel read further down,
    // (40, 46), is its bottom right corner. A shift or a scaling would show there.
    picture->setFrame(Rect(8, 8, 25, 31));
    card->addSubview(picture);
    auto title = make<UILabel>(Rect(40, 8, 100, 20));
    title->setText("主播 \xF0\x9F\x8E\x81");
    title->setFont(platform::Font::systemFont(15));
    title->setTextColor(rgb(216, 61, 255));
    card->addSubview(title);
    auto line = make<UILabel>(Rect(8, 50, 128, 44));
    line->setText("欢迎来到直播间");
    line->setFont(platform::Font::systemFont(13));
    line->setTextAlignment(platform::TextAlignment::Center);
    card->addSubview(line);

    Image image = renderImage(*window);
    ASSERT_EQ(image.width(), 160);
    ASSERT_EQ(image.height(), 120);
    const auto path = outputDir() / "golden-small-screen.png";
    // Stops the test if the PNG can't be written, because the comparison is given its path.
    ASSERT_TRUE(renderPng(*window, path));

    EXPECT_TRUE(test_support::matchesGolden(image, path,
                                            std::filesystem::path(VELMORA_FIXTURES_DIR) / "ui" / "small-screen.png"));

    // The picture's own pixels are where it was placed, the emoji in colour.
    EXPECT_EQ(image.pixel(8 + 8 + 24, 8 + 8 + 30), (Image::Pixel{240, 240, 200, 255}));
    bool coloured = false;
    // The title lies at y 16 to 36 and x 48 to 148 in the window; the scan covers its right part,
    // past the first characters.
    for (int y = 16; y < 36; ++y)
        for (int x = 90; x < 150; ++x) {
            auto p = image.pixel(x, y);
            // The accent (216, 61, 255) fails on both green and blue, and the card's white fails
            // on blue, so neither can pass for the emoji.
            if (p.r > 200 && p.g > 120 && p.b < 100)
                coloured = true; // the gift's yellow or orange, not the accent purple
        }
    EXPECT_TRUE(coloured) << "the emoji is drawn from a colour font";
}

TEST_F(KitTest, AlphaClippingBordersAndBlurRenderAsSeen)
{
    auto root = make<UIView>(Rect(0, 0, 40, 20));
    root->setBackgroundColor(blackColor());
    auto half = make<UIView>(Rect(0, 0, 20, 20));
    half->setBackgroundColor(whiteColor());
    half->setAlpha(0.5);
    root->addSubview(half);
    auto clip = make<UIView>(Rect(20, 0, 10, 10));
    // The red child is 20 by 20 in a 10 by 10 parent. Unclipped, it would reach (25, 15) below and
    // (35, 5) to the right, the two points checked for black.
    clip->setClipsToBounds(true);
    auto overflow = make<UIView>(Rect(0, 0, 20, 20));
    overflow->setBackgroundColor(Color{1, 0, 0, 1});
    clip->addSubview(overflow);
    root->addSubview(clip);
    Image image = renderImage(*root);
    auto grey = image.pixel(10, 10);
    // Half of white over black is 127.5; the tolerance leaves the rounding open.
    EXPECT_NEAR(grey.r, 128, 2);
    EXPECT_EQ(image.pixel(25, 5), (Image::Pixel{255, 0, 0, 255}));
    EXPECT_EQ(image.pixel(25, 15), (Image::Pixel{0, 0, 0, 255})) << "clipped away";
    EXPECT_EQ(image.pixel(35, 5), (Image::Pixel{0, 0, 0, 255}));

    // A blur over a hard black/white edge softens it.
    auto edge = make<UIView>(Rect(0, 0, 40, 20));
    edge->setBackgroundColor(whiteColor());
    auto dark = make<UIView>(Rect(0, 0, 20, 20));
    dark->setBackgroundColor(blackColor());
    edge->addSubview(dark);
    auto blur = make<UIVisualEffectView>(Rect(0, 0, 40, 20));
    // A clear tint adds no colour of its own, so the greys read below come from the blur alone.
    blur->setTintColor(clearColor());
    blur->setBlurRadius(9);
    edge->addSubview(blur);
    Image blurred = renderImage(*edge);
    // Columns 19 and 20 are the last black and the first white, 0 and 255 when sharp, so both must
    // have moved clearly towards grey.
    EXPECT_GT(blurred.pixel(19, 10).r, 40);
    EXPECT_LT(blurred.pixel(20, 10).r, 215);
    // Twenty columns from the edge, more than twice the radius of 9, the black must be untouched.
    EXPECT_EQ(blurred.pixel(0, 10).r, 0);
}
