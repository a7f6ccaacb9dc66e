// A picture past 16 MB of pixels is drawn a tile at a time. Where one tile
// meets the next, each pixel is what cairo gives drawing the whole picture
// at once, at scales whose tiles end inside the canvas; and drawn into a
// recording surface (as a label records what it draws), the tiles replay as
// they were drawn, though one buffer held each in turn.
#include "platform/MainLoop.h"
#include "platform/ui/UIDrawing.h"
#include "platform/ui/UIImage.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace ui;

namespace {

constexpr int kNoiseSide = 2100; // 17.6 MB of pixels

// Each pixel unlike its neighbours: one filtered from fewer source pixels
// than all under it shows.
UIImagePtr noisePicture()
{
    platform::Image noise(kNoiseSide, kNoiseSide);
    uint32_t seed = 4242;
    for (int y = 0; y < kNoiseSide; ++y)
        for (int x = 0; x < kNoiseSide; ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, {uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), 255});
        }
    return UIImage::withBitmap(std::move(noise));
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

template <class Paint>
Surface canvas(int side, Paint paint)
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side), &cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface.get());
    return surface;
}

// The picture as cairo draws it from the whole of its pixels.
void paintWholeNoise(cairo_t* cr, const UIImage& picture, const Rect& rect)
{
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.x(), rect.y());
    cairo_scale(cr, rect.width() / kNoiseSide, rect.height() / kNoiseSide);
    cairo_set_source_surface(cr, picture.drawingSurface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
}

// The largest difference of a byte between two canvases of one size, and
// the first pixel where it is.
struct Difference {
    int worst = 0;
    int x = -1, y = -1;
    size_t drawn = 0; // pixels not left empty
};

Difference differenceOf(cairo_surface_t* a, cairo_surface_t* b)
{
    const int width = cairo_image_surface_get_width(a), height = cairo_image_surface_get_height(a);
    const int stride = cairo_image_surface_get_stride(a);
    const unsigned char* pa = cairo_image_surface_get_data(a);
    const unsigned char* pb = cairo_image_surface_get_data(b);
    Difference difference;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* qa = pa + size_t(y) * stride + x * 4;
            const unsigned char* qb = pb + size_t(y) * stride + x * 4;
            difference.drawn += qa[3] != 0;
            for (int i = 0; i < 4; ++i) {
                const int gap = std::abs(int(qa[i]) - int(qb[i]));
                if (gap > difference.worst) {
                    difference.worst = gap;
                    difference.x = x;
                    difference.y = y;
                }
            }
        }
    return difference;
}

class PictureTilesTest : public ::testing::Test {
protected:
    void SetUp() override { platform::MainLoop::main().bindToCurrentThread(); }
};

struct Placement {
    const char* why;
    Rect rect;
    // The canvas, wide and high enough to hold the ends of the first tiles
    // (a tile's source is about 1,000 pixels square).
    int side;
};

// Grown, the last pixels of a tile take their right and lower neighbours'
// colour too, by as much as the picture's edge falls past the middle of a
// pixel: the place is one where it falls so at the first tile's end. The
// scale is one whose steps are whole in pixman's fixed point (1.6 is 0.625
// source pixels a step): at 2.3 a drawing started from another pixel, a
// tile's, drifts by up to 4 levels of a noise with no tile edge near,
// whatever the tiles hold.
const Placement kPlacements[] = {
    {"grown 1.6 times", Rect(-0.25, -0.25, kNoiseSide * 1.6, kNoiseSide * 1.6), 1800},
    {"shrunk 1.5 times, at a fraction of a pixel", Rect(0.3, 0.6, kNoiseSide / 1.5, kNoiseSide / 1.5), 1400},
};

TEST_F(PictureTilesTest, WhereTilesMeetEachPixelIsWhatTheWholePictureGives)
{
    const UIImagePtr picture = noisePicture();
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.why);
        const Surface whole = canvas(p.side, [&](cairo_t* cr) { paintWholeNoise(cr, *picture, p.rect); });
        // Drawn straight, then again at the same place from the copy
        // filtered to it.
        for (int time = 0; time < 2; ++time) {
            const Surface tiled = canvas(p.side, [&](cairo_t* cr) { drawImage(cr, *picture, p.rect); });
            const Difference difference = differenceOf(tiled.get(), whole.get());
            EXPECT_LE(difference.worst, 1) << "at " << difference.x << ", " << difference.y;
            EXPECT_EQ(difference.drawn, size_t(p.side) * size_t(p.side)) << "the picture covers the canvas";
        }
    }
}

TEST_F(PictureTilesTest, APictureRecordedInTilesReplaysAsDrawn)
{
    const UIImagePtr picture = noisePicture();
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.why);
        // Recorded first: drawn again at the same size, a picture is put
        // back from the copy filtered to it, not drawn in tiles.
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* rc = cairo_create(recording);
        drawImage(rc, *picture, p.rect);
        cairo_destroy(rc);
        const Surface drawn = canvas(p.side, [&](cairo_t* cr) { paintWholeNoise(cr, *picture, p.rect); });
        const Surface replayed = canvas(p.side, [&](cairo_t* cr) {
            cairo_set_source_surface(cr, recording, 0, 0);
            cairo_paint(cr);
        });
        cairo_surface_destroy(recording);
        const Difference difference = differenceOf(replayed.get(), drawn.get());
        EXPECT_LE(difference.worst, 1) << "at " << difference.x << ", " << difference.y;
        EXPECT_EQ(difference.drawn, size_t(p.side) * size_t(p.side));
    }
}

} // namespace
