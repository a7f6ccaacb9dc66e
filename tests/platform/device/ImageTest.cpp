#include "platform/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include <filesystem>
#include <fstream>

using namespace platform;
using Pixel = Image::Pixel;

namespace {

std::filesystem::path fixture(const char* name)
{
    return std::filesystem::path(VELMORA_FIXTURES_DIR) / "images" / name;
}

Image solid(int w, int h, Pixel p)
{
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, p);
    return image;
}

TEST(ImageTest, ReadsPngWrittenByAnIndependentEncoder)
{
    auto badge = Image::readPng(fixture("badge.png"));
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->width(), 25);
    EXPECT_EQ(badge->height(), 31);
    for (auto [x, y] : {std::pair{0, 0}, {24, 0}, {0, 30}, {12, 15}, {24, 30}})
        EXPECT_EQ(badge->pixel(x, y), (Pixel{uint8_t(x * 10), uint8_t(y * 8), 200, 255})) << x << "," << y;

    // A picture without alpha reads back opaque.
    auto rgb = Image::readPng(fixture("rgb.png"));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->pixel(2, 1), (Pixel{200, 100, 7, 255}));
}

TEST(ImageTest, PngRoundTripKeepsEveryPixelIncludingAlpha)
{
    Image image(3, 2);
    image.setPixel(0, 0, {1, 2, 3, 4});
    image.setPixel(2, 1, {250, 128, 0, 127});
    auto folder = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "image-test";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(image.writePng(folder / "out.png"));
    auto back = Image::readPng(folder / "out.png");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bytes(), image.bytes());
}

TEST(ImageTest, BrokenOrMissingPngGivesNothing)
{
    EXPECT_FALSE(Image::readPng(fixture("no-such.png")));
    EXPECT_FALSE(Image::decodePng({}));
    std::vector<uint8_t> garbage = {0x89, 'P', 'N', 'G', 1, 2, 3};
    EXPECT_FALSE(Image::decodePng(garbage));
    // A real header with its data cut off.
    std::ifstream in(fixture("badge.png"), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    bytes.resize(bytes.size() / 2);
    EXPECT_FALSE(Image::decodePng(bytes));
    EXPECT_TRUE(Image().encodePng().empty());
}

TEST(ImageTest, FillRoundsEachComponent)
{
    Image image(4, 3);
    image.fill({1.0, 0.0, 0.2, 0.5});
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(x, y), (Pixel{255, 0, 51, 128}));
    image.fill({2.0, -1.0, 0.0, 1.0});
    EXPECT_EQ(image.pixel(3, 2), (Pixel{255, 0, 0, 255}));
}

TEST(ImageTest, ScalingFillsExactlyTheRequestedSize)
{
    struct Case {
        int fromW, fromH, toW, toH;
    };
    const Pixel colour{10, 200, 30, 255};
    for (const Case& c : {Case{60, 60, 30, 30}, Case{40, 20, 10, 30}, Case{3, 3, 7, 5}, Case{1, 1, 9, 2}}) {
        SCOPED_TRACE(std::to_string(c.fromW) + "x" + std::to_string(c.fromH) + " -> " + std::to_string(c.toW) +
                     "x" + std::to_string(c.toH));
        Image out = solid(c.fromW, c.fromH, colour).scaled(c.toW, c.toH);
        ASSERT_EQ(out.width(), c.toW);
        ASSERT_EQ(out.height(), c.toH);
        for (int y = 0; y < c.toH; ++y)
            for (int x = 0; x < c.toW; ++x)
                ASSERT_EQ(out.pixel(x, y), colour);
    }
    EXPECT_TRUE(solid(2, 2, colour).scaled(0, 5).empty());
}

TEST(ImageTest, ShrinkingAveragesTheCoveredArea)
{
    auto halves = Image::readPng(fixture("halves.png"));
    ASSERT_TRUE(halves);
    Image two = halves->scaled(2, 1);
    EXPECT_EQ(two.pixel(0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(two.pixel(1, 0), (Pixel{255, 255, 255, 255}));
    Image one = halves->scaled(1, 1);
    EXPECT_EQ(one.pixel(0, 0), (Pixel{128, 128, 128, 255}));
}

TEST(ImageTest, TransparentPixelsLendNoColour)
{
    auto mixed = Image::readPng(fixture("red-and-clear.png"));
    ASSERT_TRUE(mixed);
    Image one = mixed->scaled(1, 1);
    EXPECT_EQ(one.pixel(0, 0), (Pixel{255, 0, 0, 128}));
}

TEST(ImageTest, ShrinkingInPlaceAveragesAsScalingDoes)
{
    // A picture too large to keep is shrunk in place of its own pixels: what
    // it gives must be what scaled() gives, within a step, at any factor, or
    // fine detail would alias into stripes and translucent edges darken.
    struct Row {
        const char* why;
        int side, target;
        std::function<Pixel(int, int)> pixel;
        int tolerance = 3;
    };
    const Row rows[] = {
        // One-pixel checks average to grey; sampling would give black or white.
        {"a checkerboard shrunk 40 times", 800, 20,
         [](int x, int y) { return (x + y) % 2 ? Pixel{255, 255, 255, 255} : Pixel{0, 0, 0, 255}; }},
        // Clear pixels lend no colour to their neighbours. cairo's box
        // reaches a little past the area a pixel covers, so the alpha of
        // columns this narrow beats by a few steps.
        {"red between clear columns", 600, 25,
         [](int x, int) { return x % 3 == 0 ? Pixel{255, 0, 0, 255} : Pixel{0, 255, 0, 0}; }, 6},
        // A smooth ramp in every channel, translucent, at an uneven factor.
        {"a translucent ramp shrunk 7.3 times", 730, 100,
         [](int x, int y) { return Pixel{uint8_t(x * 255 / 730), uint8_t(y * 255 / 730), 90, uint8_t(64 + (x + y) % 128)}; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Image source(row.side, row.side);
        for (int y = 0; y < row.side; ++y)
            for (int x = 0; x < row.side; ++x)
                source.setPixel(x, y, row.pixel(x, y));
        const Image reference = source.scaled(row.target, row.target);
        Image taken = source;
        taken.mutableBytes();  // its own pixels, to be used up
        const Image shrunk = std::move(taken).shrunk(row.target, row.target);
        EXPECT_TRUE(taken.empty()) << "the source's pixels were its working memory";
        ASSERT_EQ(shrunk.width(), row.target);
        ASSERT_EQ(shrunk.height(), row.target);
        int worst = 0;
        // The outermost pixels are left out: there the two filters treat the
        // edge differently.
        for (int y = 1; y + 1 < row.target; ++y)
            for (int x = 1; x + 1 < row.target; ++x) {
                const Pixel a = shrunk.pixel(x, y), b = reference.pixel(x, y);
                // Colour under no alpha is no colour.
                if (a.a == 0 && b.a == 0)
                    continue;
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                  std::abs(a.a - b.a)});
            }
        EXPECT_LE(worst, row.tolerance);

        // Pixels another picture still holds are no working memory: that
        // holder sees them as they were.
        Image shared = source;
        const std::vector<uint8_t> before = source.bytes();
        const Image fromShared = std::move(shared).shrunk(row.target, row.target);
        EXPECT_TRUE(source.bytes() == before) << "the other holder's pixels changed";
        EXPECT_EQ(fromShared.width(), row.target);
    }
}

TEST(ImageTest, EnlargingInterpolatesBetweenPixelCentres)
{
    Image pair(2, 1);
    pair.setPixel(0, 0, {0, 0, 0, 255});
    pair.setPixel(1, 0, {255, 255, 255, 255});
    Image wide = pair.scaled(4, 1);
    const uint8_t expected[4] = {0, 64, 191, 255};
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(wide.pixel(x, 0).r, expected[x]) << x;
}

TEST(ImageTest, StretchableKeepsPixelsAndHoldsCapsInside)
{
    Image image = solid(5, 4, {1, 2, 3, 4});
    Image stretchable = image.stretchable(2, 1);
    EXPECT_EQ(stretchable.leftCapWidth(), 2);
    EXPECT_EQ(stretchable.topCapHeight(), 1);
    EXPECT_EQ(stretchable.bytes(), image.bytes());
    EXPECT_EQ(image.leftCapWidth(), 0);
    EXPECT_EQ(image.stretchable(9, -1).leftCapWidth(), 5);
    EXPECT_EQ(image.stretchable(9, -1).topCapHeight(), 0);
}

TEST(ImageTest, PixelsOutsideArePlainlyTransparent)
{
    Image image = solid(2, 2, {9, 9, 9, 9});
    EXPECT_EQ(image.pixel(-1, 0), Pixel{});
    EXPECT_EQ(image.pixel(2, 0), Pixel{});
    image.setPixel(5, 5, {1, 1, 1, 1});
    EXPECT_EQ(image.bytes().size(), 16u);
}

} // namespace
