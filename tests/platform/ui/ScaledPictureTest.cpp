// A picture drawn at a size keeps its filtered copy: an image view drawn
// again at the same size and place within a pixel (a new video frame under
// it) puts the copy back instead of filtering the picture again, and what it
// puts back is what filtering it afresh gives.
#include "platform/MainLoop.h"
#include "platform/media/MediaPlayerView.h"
#include "platform/ui/DesktopCanvas.h"
#include "support/SameCanvas.h"
#include "platform/ui/UIDrawing.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <functional>

using namespace ui;

namespace {

// A large picture with detail in it, as an avatar is before it is scaled.
UIImagePtr patternedPicture(int size, uint8_t tint)
{
    platform::Image image(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, {uint8_t(x * 255 / size), tint, uint8_t(y * 255 / size),
                                  uint8_t((x / 7 + y / 5) % 3 == 0 ? 160 : 255)});
    return UIImage::withBitmap(std::move(image));
}

UIImagePtr plainVideoFrame(int n)
{
    platform::Image image(32, 48);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, {uint8_t(40 * (n % 6)), 120, 60, 255});
    return UIImage::withBitmap(std::move(image));
}

struct PictureScene {
    std::shared_ptr<UIWindow> window = make<UIWindow>(Rect(0, 0, 120, 160));
    std::shared_ptr<platform::MediaPlayerView> video = make<platform::MediaPlayerView>();
    std::shared_ptr<UIImageView> avatar = make<UIImageView>(Rect(10.25, 12.5, 40, 40));
    std::shared_ptr<UIImageView> gift = make<UIImageView>(Rect(60, 100, 50, 30));

    PictureScene()
    {
        video->setFrame(Rect(0, 0, 120, 160));
        window->addSubview(video);
        avatar->setImage(patternedPicture(300, 40));
        avatar->setContentMode(ContentMode::ScaleAspectFill);
        avatar->setClipsToBounds(true);
        gift->setImage(patternedPicture(90, 200));
        gift->setContentMode(ContentMode::ScaleAspectFit);
        window->addSubview(avatar);
        window->addSubview(gift);
        showFrame(0);
    }
    void showFrame(int n)
    {
        video->slot()->put(plainVideoFrame(n));
        video->setNeedsDisplay();
    }
    std::vector<UIWindow*> shown() { return {window.get()}; }
};

class ScaledPictureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().useVirtualClock(true);
    }
    void TearDown() override { platform::MainLoop::main().useVirtualClock(false); }
};

} // namespace

TEST_F(ScaledPictureTest, PicturesOverANewVideoFrameAreNotFilteredAgainAndLookTheSame)
{
    struct Case {
        const char* name;
        std::function<void(PictureScene&)> change;
        bool filtersAgain = true;
    };
    const Case cases[] = {
        {"nothing of theirs changes", [](PictureScene&) {}, false},
        {"another picture", [](PictureScene& s) { s.avatar->setImage(patternedPicture(240, 90)); }},
        {"another size", [](PictureScene& s) { s.avatar->setFrame(Rect(10.25, 12.5, 30, 30)); }},
        {"a move by a fraction of a point", [](PictureScene& s) { s.avatar->setFrame(Rect(10.5, 12.75, 30, 30)); }},
        {"a move by whole pixels", [](PictureScene& s) { s.avatar->setFrame(Rect(12.5, 13.75, 30, 30)); }, false},
        {"another content mode", [](PictureScene& s) { s.gift->setContentMode(ContentMode::ScaleToFill); }},
        {"stretched to fill a square", [](PictureScene& s) {
             s.avatar->setContentMode(ContentMode::ScaleToFill);
             s.avatar->setFrame(Rect(12.5, 13.75, 40, 40));
         }},
        // Same width, same place: only the height tells the copies apart, and
        // the old one put back would be clipped instead of squashed.
        {"another height alone", [](PictureScene& s) { s.avatar->setFrame(Rect(12.5, 13.75, 40, 26)); }},
    };
    PictureScene scene;
    DesktopCanvas canvas(Size{120, 160}, 2);
    int frame = 0;
    auto drawTwice = [&] {
        for (int i = 0; i < 2; ++i) {
            scene.showFrame(++frame);
            canvas.draw(scene.shown());
        }
    };
    drawTwice();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const uint64_t before = pictureFilterings();
        cases[i].change(scene);
        drawTwice();
        // Beside the video's two frames.
        if (cases[i].filtersAgain)
            EXPECT_GT(pictureFilterings(), before + 2);
        else
            EXPECT_EQ(pictureFilterings(), before + 2);
        // The video's own frames are filtered each time; nothing else is.
        const uint64_t kept = pictureFilterings();
        scene.showFrame(++frame);
        canvas.draw(scene.shown());
        EXPECT_EQ(pictureFilterings(), kept + 1);

        PictureScene fresh;
        for (size_t k = 0; k <= i; ++k)
            cases[k].change(fresh);
        fresh.showFrame(frame);
        DesktopCanvas afresh(Size{120, 160}, 2);
        afresh.draw(fresh.shown());
        EXPECT_TRUE(test_support::sameCanvas(canvas, afresh));
    }
}

TEST_F(ScaledPictureTest, TheKeptCopiesStayWithinTheirBudgetAndGoWithTheirPictures)
{
    const size_t othersBefore = filteredPictureBytes();
    // A hundred large pictures at a large scale, far more than the budget.
    auto window = make<UIWindow>(Rect(0, 0, 400, 800));
    for (int i = 0; i < 100; ++i) {
        auto view = make<UIImageView>(Rect(0, 7 * i % 500, 400, 300));
        view->setImage(patternedPicture(64, uint8_t(i)));
        window->addSubview(view);
    }
    DesktopCanvas canvas(Size{400, 800}, 3);
    for (int round = 0; round < 3; ++round) {
        canvas.invalidate();
        canvas.draw({window.get()});
        EXPECT_LE(filteredPictureBytes(), kFilteredPictureBudget);
    }
    EXPECT_GT(filteredPictureBytes(), kFilteredPictureBudget / 2);
    window.reset();
    EXPECT_LE(filteredPictureBytes(), othersBefore);
}

namespace {

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

TEST_F(ScaledPictureTest, APictureDrawnFarLargerThanItsCopyCouldBeFiltersOnlyWhatShowsAndKeepsIt)
{
    // A picture at the pixel cap, 7071 x 7071, drawn 100,000 points a side
    // in a phone's window: every repaint filtered all 50 million source
    // pixels again (0.55 s), for the few hundred under the window.
    platform::Image cap(7071, 7071);
    std::memset(cap.mutableBytes(), 0x80, cap.bytes().size());
    auto view = make<UIImageView>(Rect(-40000, -30000, 100000, 100000));
    view->setImage(UIImage::withBitmap(std::move(cap)));
    auto window = make<UIWindow>(Rect(0, 0, 375, 667));
    window->addSubview(view);
    DesktopCanvas canvas(Size{375, 667}, 2);

    const uint64_t before = picturePixelsFiltered();
    canvas.draw({window.get()});
    const uint64_t first = picturePixelsFiltered() - before;
    // The window shows 375 x 667 of 100,000 points: 27 x 48 source pixels,
    // and a few more at each edge for the filter.
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, 5000u) << "the first repaint filters only what shows";

    const uint64_t filterings = pictureFilterings();
    canvas.invalidate();
    const double cpu = processCpuSeconds();
    canvas.draw({window.get()});
    std::printf("second repaint: %.1f ms of CPU\n", (processCpuSeconds() - cpu) * 1000);
    EXPECT_EQ(picturePixelsFiltered() - before, first) << "the second repaint puts the kept part back";
    EXPECT_EQ(pictureFilterings(), filterings);

    // A little view over it changing (a spinner turning) draws the picture
    // under it again: that part lies within the kept one, which is put back.
    auto spinner = make<UIView>(Rect(170, 320, 30, 30));
    window->addSubview(spinner);
    canvas.draw({window.get()});
    for (const double grey : {0.2, 0.4, 0.6}) {
        spinner->setBackgroundColor(Color{grey, grey, grey, 0.5});
        canvas.draw({window.get()});
    }
    EXPECT_EQ(picturePixelsFiltered() - before, first) << "a repaint within what shows puts the kept part back";
    EXPECT_EQ(pictureFilterings(), filterings);
    canvas.invalidate();
    canvas.draw({window.get()});
    EXPECT_EQ(pictureFilterings(), filterings) << "so does the whole window's";
    spinner->removeFromSuperview();

    // Scrolled by a screenful, the newly shown part is filtered, once.
    view->setFrame(Rect(-40000, -30667, 100000, 100000));
    canvas.draw({window.get()});
    const uint64_t scrolled = picturePixelsFiltered() - before;
    EXPECT_GT(scrolled, first);
    EXPECT_LT(scrolled, 2 * first + 1000);
    canvas.invalidate();
    canvas.draw({window.get()});
    EXPECT_EQ(picturePixelsFiltered() - before, scrolled);
}

namespace {

// The picture, `side` pixels square, drawn at rect straight from its whole
// surface, cairo alone filtering it: what any cheaper way of drawing it must
// look like.
void paintWholePicture(cairo_t* cr, const UIImage& picture, const Rect& rect, double side, double alpha = 1)
{
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_translate(cr, rect.x(), rect.y());
    cairo_scale(cr, rect.width() / side, rect.height() / side);
    cairo_set_source_surface(cr, picture.drawingSurface(), 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
}

// How far a drawn canvas is from the whole picture's: the largest difference
// of a byte, and how many of its `size` bytes were drawn at all.
struct CanvasGap {
    int worst = 0;
    size_t covered = 0;
    size_t size = 0;
};

CanvasGap gapBetween(cairo_surface_t* drawn, cairo_surface_t* whole, int rows)
{
    const unsigned char* a = cairo_image_surface_get_data(drawn);
    const unsigned char* b = cairo_image_surface_get_data(whole);
    CanvasGap gap;
    gap.size = size_t(cairo_image_surface_get_stride(whole)) * size_t(rows);
    for (size_t i = 0; i < gap.size; ++i) {
        gap.worst = std::max(gap.worst, std::abs(int(a[i]) - int(b[i])));
        gap.covered += a[i] != 0;
    }
    return gap;
}

} // namespace

TEST_F(ScaledPictureTest, ThePartThatShowsIsWhatDrawingTheWholePictureGives)
{
    const UIImagePtr picture = patternedPicture(300, 90);
    struct Case {
        const char* why;
        Rect rect;
    };
    const Case cases[] = {
        // The picture's corner shows: its edge pixels stretch to the edge.
        {"the top left corner, at a fraction of a point", Rect(10.3, 20.7, 40000, 40000)},
        // Within the picture: filtered from a window of its pixels alone,
        // which must give what the whole would.
        {"the middle of it", Rect(-19876.6, -12345.2, 40000, 40000)},
        {"the bottom right corner", Rect(-39900.5, -39850.25, 40000, 40000)},
        // Drawn wide and short: too wide to keep, shrunk down the other way.
        {"wide and short", Rect(-20000.4, 30.5, 40000, 60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto canvasOf = [](auto paint) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
            cairo_t* cr = cairo_create(surface);
            cairo_scale(cr, 2, 2);
            cairo_rectangle(cr, 0, 0, 150, 100);
            cairo_clip(cr);
            paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            return surface;
        };
        cairo_surface_t* drawn = canvasOf([&](cairo_t* cr) { drawImage(cr, *picture, c.rect); });
        // Drawn straight from the whole picture, as a picture that can be
        // kept whole is.
        cairo_surface_t* whole = canvasOf([&](cairo_t* cr) { paintWholePicture(cr, *picture, c.rect, 300); });
        const CanvasGap gap = gapBetween(drawn, whole, 200);
        EXPECT_LE(gap.worst, 1);
        EXPECT_GT(gap.covered, gap.size / 8) << "something was drawn";
        cairo_surface_destroy(drawn);
        cairo_surface_destroy(whole);
    }
}

// A picture too large to keep a premultiplied copy of beside its pixels is
// drawn from what shows of it a tile at a time: each pixel drawn, straight
// and from the copy filtered to its size, is what drawing it from the whole
// gives, however far it is shrunk or turned.
TEST_F(ScaledPictureTest, APictureDrawnInTilesLooksAsDrawnWhole)
{
    // 17.6 MB of pixels, over what is copied whole, each pixel unlike its
    // neighbours: a pixel filtered from fewer than all under it shows.
    platform::Image noise(2100, 2100);
    uint32_t seed = 12345;
    for (int y = 0; y < 2100; ++y)
        for (int x = 0; x < 2100; ++x) {
            seed = seed * 1664525u + 1013904223u;
            noise.setPixel(x, y, {uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), uint8_t(64 + (seed >> 26))});
        }
    const UIImagePtr picture = UIImage::withBitmap(std::move(noise));
    struct Case {
        const char* why;
        Rect rect;
        double alpha = 1;
        double turn = 0;
    };
    const Case cases[] = {
        {"shrunk sevenfold at a fraction of a point", Rect(0.3, 0.7, 290.5, 190.25)},
        // Past the farthest cairo's filter reaches (16 pixels to one).
        {"shrunk fiftyfold", Rect(10.5, 20.25, 40, 40)},
        {"at its own size, its middle showing", Rect(-900.5, -1000.25, 2100, 2100)},
        {"half transparent", Rect(5, 5, 140, 90), 0.5},
        {"grown threefold, its middle showing, half transparent", Rect(-3000.5, -3100.75, 6300, 6300), 0.5},
        {"turned", Rect(40, -20, 120, 120), 1, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto canvasOf = [&](auto paint) {
            cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 200);
            cairo_t* cr = cairo_create(surface);
            cairo_scale(cr, 2, 2);
            cairo_rotate(cr, c.turn);
            paint(cr);
            cairo_destroy(cr);
            cairo_surface_flush(surface);
            return surface;
        };
        // Drawn straight, then again at the same place from the copy
        // filtered to it.
        cairo_surface_t* drawn[] = {canvasOf([&](cairo_t* cr) { drawImage(cr, *picture, c.rect, c.alpha); }),
                                    canvasOf([&](cairo_t* cr) { drawImage(cr, *picture, c.rect, c.alpha); })};
        cairo_surface_t* whole =
            canvasOf([&](cairo_t* cr) { paintWholePicture(cr, *picture, c.rect, 2100, c.alpha); });
        for (cairo_surface_t* surface : drawn) {
            const CanvasGap gap = gapBetween(surface, whole, 200);
            EXPECT_LE(gap.worst, 1);
            EXPECT_GT(gap.covered, gap.size / 16) << "something was drawn";
            cairo_surface_destroy(surface);
        }
        cairo_surface_destroy(whole);
    }
}
