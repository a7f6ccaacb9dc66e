// Checks a picture a test rendered against its golden file in the fixtures.
// Small anti-aliasing differences between font renderer versions pass; a
// moved view, a lost picture (an icon of 24 x 24 too) or a missing glyph does
// not. With the
// environment variable VELMORA_UPDATE_GOLDEN set, the golden file is replaced
// by the picture instead.
#pragma once

#include "platform/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace test_support {

// `rendered` is the PNG the test wrote of `image`.
inline ::testing::AssertionResult matchesGolden(const platform::Image& image, const std::filesystem::path& rendered,
                                                const std::filesystem::path& golden)
{
    if (std::getenv("VELMORA_UPDATE_GOLDEN")) {
        std::filesystem::copy_file(rendered, golden, std::filesystem::copy_options::overwrite_existing);
        return ::testing::AssertionSuccess() << "golden written to " << golden;
    }
    auto expected = platform::Image::readPng(golden);
    if (!expected)
        return ::testing::AssertionFailure() << "missing " << golden << " (run with VELMORA_UPDATE_GOLDEN=1)";
    if (expected->width() != image.width() || expected->height() != image.height())
        return ::testing::AssertionFailure() << "the golden " << golden << " has another size; see " << rendered;
    int differing = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            auto a = image.pixel(x, y), b = expected->pixel(x, y);
            int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
            if (d > 48)
                ++differing;
        }
    if (differing > image.width() * image.height() / 200)
        return ::testing::AssertionFailure() << differing << " pixels differ from " << golden << "; see " << rendered;
    // A share of the whole picture hides a small lost one (a 24 x 24 icon is
    // 576 pixels, under a 375 x 667 screen's 1,250): every 16 x 16 square,
    // at steps of 8 so that any 24 x 24 picture holds one whole, may differ
    // in a quarter of its pixels at most. Anti-aliasing changes along glyph
    // edges stay well under that.
    constexpr int kTile = 16, kStep = 8, kTileLimit = kTile * kTile / 4;
    for (int top = 0; top + kTile <= image.height(); top += kStep)
        for (int left = 0; left + kTile <= image.width(); left += kStep) {
            int inTile = 0;
            for (int y = top; y < top + kTile; ++y)
                for (int x = left; x < left + kTile; ++x) {
                    auto a = image.pixel(x, y), b = expected->pixel(x, y);
                    inTile += std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                        std::abs(a.a - b.a)}) > 48;
                }
            if (inTile > kTileLimit)
                return ::testing::AssertionFailure() << inTile << " of the 256 pixels at (" << left << ", " << top
                                                     << ") differ from " << golden << "; see " << rendered;
        }
    return ::testing::AssertionSuccess();
}

} // namespace test_support
