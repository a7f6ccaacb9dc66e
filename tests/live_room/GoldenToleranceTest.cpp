// The golden-picture check the room's screens are held to: it lets through
// what a font renderer's version changes along glyph edges, and catches a
// lost icon, even the follow heart of 24 x 24 on a whole screen.
#include "support/GoldenImage.h"

#include "platform/Bundle.h"
#include "platform/Image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

// A dark screen of 375 x 667, as the room's overlay lies over the video.
platform::Image screen()
{
    platform::Image image(375, 667);
    image.fill({0.1, 0.08, 0.12, 1});
    return image;
}

// The picture laid over the image at (x, y), alpha blended.
void lay(platform::Image& image, const platform::Image& picture, int x0, int y0)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const auto p = picture.pixel(x, y);
            const auto b = image.pixel(x0 + x, y0 + y);
            auto mix = [&](uint8_t top, uint8_t under) { return uint8_t((top * p.a + under * (255 - p.a)) / 255); };
            image.setPixel(x0 + x, y0 + y, {mix(p.r, b.r), mix(p.g, b.g), mix(p.b, b.b), 255});
        }
}

} // namespace

TEST(GoldenTolerance, ALostIconFailsAndEdgeNoisePasses)
{
    if (std::getenv("VELMORA_UPDATE_GOLDEN"))
        GTEST_SKIP() << "golden pictures are being written, not compared";
    const auto heart = platform::Image::readPng(fs::path(VELMORA_RESOURCES_DIR) / "images" / "flowHeart.png");
    ASSERT_TRUE(heart);
    ASSERT_EQ(heart->width(), 24);
    platform::Image golden = screen();
    lay(golden, *heart, 140, 40);
    const fs::path dir = fs::path(VELMORA_TEST_BINARY_DIR) / "golden-tolerance";
    fs::create_directories(dir);
    ASSERT_TRUE(golden.writePng(dir / "golden.png"));

    struct Row {
        const char* what;
        std::function<void(platform::Image&)> change; // from the golden picture
        bool passes;
    };
    const Row rows[] = {
        {"the same picture", [](platform::Image&) {}, true},
        // One pixel in twelve along a band flips, as glyph edges do between
        // font renderer versions.
        {"scattered edge noise",
         [](platform::Image& image) {
             for (int y = 300; y < 330; ++y)
                 for (int x = (y % 12); x < 375; x += 12)
                     image.setPixel(x, y, {255, 255, 255, 255});
         },
         true},
        // The heart is gone: 576 pixels, under the whole picture's share.
        {"the 24 x 24 heart lost", [](platform::Image& image) { image = screen(); }, false},
        // Half of it is gone.
        {"half the heart lost",
         [](platform::Image& image) {
             for (int y = 40; y < 64; ++y)
                 for (int x = 152; x < 164; ++x)
                     image.setPixel(x, y, {26, 20, 31, 255});
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        platform::Image shown = golden;
        row.change(shown);
        ASSERT_TRUE(shown.writePng(dir / "shown.png"));
        const auto result = test_support::matchesGolden(shown, dir / "shown.png", dir / "golden.png");
        EXPECT_EQ(bool(result), row.passes) << result.message();
    }
}
