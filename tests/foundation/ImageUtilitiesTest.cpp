/*
 * Checks the picture helpers by size, cap and pixel. Stretchable pictures are loaded from a bundle
 * over the fixtures directory, which the tests that need files share; the scaling and plain colour
 * tests build their images in memory. Unusable input is expected to give no picture or an empty
 * image, so callers have to test the result before using it.
 */
#include "foundation/UIImageWQExtention.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using platform::Image;

namespace {

platform::Bundle& fixtureBundle()
{
    // Built on the first call and kept for the rest of the process.
    static platform::Bundle bundle(std::filesystem::path(VELMORA_FIXTURES_DIR) / "images");
    return bundle;
}

TEST(UIImageWQExtention, StretchableImageHasHalfSizeCapsCutToWholePoints)
{
    auto badge = WQExtention::stretchableImageNamed("badge", fixtureBundle());
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->width(), 25);
    EXPECT_EQ(badge->height(), 31);
    // Half of 25 is 12.5 and half of 31 is 15.5; the fractions are dropped, giving 12 and 15.
    EXPECT_EQ(badge->leftCapWidth(), 12);
    EXPECT_EQ(badge->topCapHeight(), 15);
    EXPECT_EQ(badge->pixel(24, 30), (Image::Pixel{240, 240, 200, 255}));

    // The name may carry its extension, as here, or leave it out, as "badge" does.
    auto named = WQExtention::stretchableImageNamed("halves.png", fixtureBundle());
    ASSERT_TRUE(named);
    EXPECT_EQ(named->leftCapWidth(), 2);
    EXPECT_EQ(named->topCapHeight(), 1);
}

TEST(UIImageWQExtention, MissingOrUnreadablePictureGivesNothing)
{
    EXPECT_FALSE(WQExtention::stretchableImageNamed("no-such-picture", fixtureBundle()));
    EXPECT_FALSE(WQExtention::stretchableImageNamed("", fixtureBundle()));
}

TEST(UIImageWQExtention, ScaledToSizeIsThatManyPixelsAtScaleOne)
{
    Image big(60, 60);
    big.fill({0.2, 0.4, 0.6, 1.0});
    Image scaled = WQExtention::scaledToSize(big, 30, 30);
    EXPECT_EQ(scaled.width(), 30);
    EXPECT_EQ(scaled.height(), 30);
    // The source is one flat colour, so the far corner must match exactly whatever way the pixels
    // are sampled.
    EXPECT_EQ(scaled.pixel(29, 29), big.pixel(0, 0));

    // The aspect ratio is not kept, and part of a point takes a whole pixel.
    Image stretched = WQExtention::scaledToSize(big, 10, 2.5);
    EXPECT_EQ(stretched.width(), 10);
    // A height of 2.5 is rounded up to 3 pixels.
    EXPECT_EQ(stretched.height(), 3);

    for (double bad : {0.0, -4.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(WQExtention::scaledToSize(big, bad, 10).empty()) << bad;
}

TEST(UIImageWQExtention, PlainColourImageKeepsTheColoursAlpha)
{
    // Alpha 0.5 is 127.5 of 255 and is stored as 128. Red stays at 255, so the colour is not
    // multiplied by its alpha.
    Image half = WQExtention::imageWithColor({1.0, 0.0, 0.0, 0.5}, 4, 3);
    ASSERT_EQ(half.width(), 4);
    ASSERT_EQ(half.height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(half.pixel(x, y), (Image::Pixel{255, 0, 0, 128}));

    // The navigation bar's line: 3 points high.
    Image line = WQExtention::imageWithColor({0.9, 0.9, 0.9, 1.0}, 320, 3);
    EXPECT_EQ(line.height(), 3);
    EXPECT_EQ(line.pixel(319, 2).a, 255);
}

} // namespace
