// Checks a picture a test rendered against its golden file in the fixtures.
// Small anti-aliasing differences between font renderer versions pass; a
// moved view, a lost picture or a missing glyph does not. With the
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
    return ::testing::AssertionSuccess();
}

} // namespace test_support
