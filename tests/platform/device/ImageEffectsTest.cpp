#include "platform/ImageEffects.h"

#include <gtest/gtest.h>

using namespace platform;
using Pixel = Image::Pixel;

namespace {

// Left half black, right half white, opaque.
Image step(int w, int h)
{
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? Pixel{0, 0, 0, 255} : Pixel{255, 255, 255, 255});
    return image;
}

Image solidFill(int w, int h, Pixel p)
{
    Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, p);
    return image;
}

} // namespace

TEST(ImageEffectsTest, BlurSpreadsAnEdgeOverAboutTheRadiusAndLeavesFarPixels)
{
    const Image blurred = ImageEffects::applyBlur(step(200, 8), 10, std::nullopt, 1.0);
    ASSERT_EQ(blurred.width(), 200);
    // Far from the edge nothing changes; at the edge the two sides meet half-way.
    EXPECT_EQ(blurred.pixel(10, 4).r, 0);
    EXPECT_EQ(blurred.pixel(190, 4).r, 255);
    EXPECT_NEAR(blurred.pixel(100, 4).r, 128, 20);
    // Within the radius the ramp is strictly between and rises.
    EXPECT_GT(blurred.pixel(95, 4).r, 0);
    EXPECT_LT(blurred.pixel(105, 4).r, 255);
    EXPECT_LT(blurred.pixel(95, 4).r, blurred.pixel(105, 4).r);
    // The columns are untouched by the vertical pass of a picture that is the same on every row.
    EXPECT_EQ(blurred.pixel(100, 0), blurred.pixel(100, 7));
}

TEST(ImageEffectsTest, TintAndSaturationOfThePlaceholderBlur)
{
    // The placeholder's parameters: white at 0.2 over the picture, saturation 1.8.
    const Color white{1, 1, 1, 0.2};
    const Image grey = ImageEffects::applyBlur(solidFill(16, 16, {100, 100, 100, 255}), 10, white, 1.8);
    // Grey has no saturation to strengthen: 0.2 * 255 + 0.8 * 100.
    EXPECT_NEAR(grey.pixel(8, 8).r, 131, 1);
    EXPECT_EQ(grey.pixel(8, 8).r, grey.pixel(8, 8).b);
    EXPECT_EQ(grey.pixel(8, 8).a, 255);

    // Saturation 0 turns a colour grey with its Rec. 709 luminance.
    const Image flat = ImageEffects::applyBlur(solidFill(8, 8, {255, 0, 0, 255}), 0, std::nullopt, 0.0);
    EXPECT_NEAR(flat.pixel(4, 4).r, 54, 1); // 0.2126 * 255
    EXPECT_EQ(flat.pixel(4, 4).r, flat.pixel(4, 4).g);
    // Above 1 a muted colour moves away from grey.
    const Image vivid = ImageEffects::applyBlur(solidFill(8, 8, {150, 100, 100, 255}), 0, std::nullopt, 1.8);
    EXPECT_GT(vivid.pixel(4, 4).r, 150);
    EXPECT_LT(vivid.pixel(4, 4).g, 100);
}

TEST(ImageEffectsTest, TransparentNeighboursDoNotDarkenAndTheMaskKeepsTheOriginal)
{
    Image dot(40, 40);
    for (int y = 15; y < 25; ++y)
        for (int x = 15; x < 25; ++x)
            dot.setPixel(x, y, {255, 0, 0, 255});
    const Image blurred = ImageEffects::applyBlur(dot, 4, std::nullopt, 1.0);
    const Pixel rim = blurred.pixel(12, 20);
    EXPECT_GT(rim.a, 0);
    EXPECT_LT(rim.a, 255);
    EXPECT_EQ(rim.r, 255) << "colour of a half-transparent rim stays red, not a darker red";

    // Mask over the left half: the right half is the original.
    Image mask(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            mask.setPixel(x, y, {0, 0, 0, 255});
    const Image masked = ImageEffects::applyBlur(step(40, 40), 6, std::nullopt, 1.0, &mask);
    EXPECT_EQ(masked.pixel(20, 5), (Pixel{255, 255, 255, 255}));
    EXPECT_GT(masked.pixel(19, 5).r, 0) << "blurred under the mask";

    EXPECT_TRUE(ImageEffects::applyBlur(Image(), 10, std::nullopt, 1.0).empty());
}
