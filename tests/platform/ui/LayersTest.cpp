#include "KitFixture.h"

#include "platform/ui/CAShapeLayer.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIVisualEffectView.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace ui;
using kit_test::KitTest;
using platform::Image;

namespace {

using Pixel = Image::Pixel;
const Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

std::shared_ptr<UIView> box(Rect frame, Color c)
{
    auto v = make<UIView>(frame);
    v->setBackgroundColor(c);
    return v;
}

void savePng(UIView& view, const char* name)
{
    if (const char* dir = std::getenv("VELMORA_TEST_PNG_DIR"))
        renderPng(view, std::filesystem::path(dir) / name);
}

// A 20 x 10 view, red on its left half and blue on its right, centred at
// (50, 50) of a white 100 x 100 host.
struct TwoTone {
    std::shared_ptr<UIView> host = box(Rect(0, 0, 100, 100), whiteColor());
    std::shared_ptr<UIView> view = make<UIView>(Rect(40, 45, 20, 10));
    TwoTone()
    {
        view->addSubview(box(Rect(0, 0, 10, 10), redColor()));
        view->addSubview(box(Rect(10, 0, 10, 10), Color{0, 0, 1, 1}));
        host->addSubview(view);
    }
};

} // namespace

TEST_F(KitTest, TransformsAreDrawnAroundTheViewsCentre)
{
    struct Case {
        const char* name;
        AffineTransform transform;
        Point red, blue, white;
    } cases[] = {
        {"none", AffineTransform::identity(), {45, 50}, {55, 50}, {35, 50}},
        {"translate", AffineTransform::translation(10, 5), {55, 55}, {65, 55}, {45, 48}},
        {"scale", AffineTransform::scale(2, 2), {32, 50}, {68, 50}, {50, 38}},
        // A quarter turn clockwise on screen: the left half goes up.
        {"rotate", AffineTransform::rotation(M_PI / 2), {50, 44}, {50, 56}, {43, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoTone t;
        t.view->setTransform(c.transform);
        Image image = renderImage(*t.host);
        EXPECT_EQ(image.pixel(int(c.red.x), int(c.red.y)), kRed);
        EXPECT_EQ(image.pixel(int(c.blue.x), int(c.blue.y)), kBlue);
        EXPECT_EQ(image.pixel(int(c.white.x), int(c.white.y)), kWhite);
        if (std::string(c.name) == "rotate")
            savePng(*t.host, "transform-rotate.png");
    }
}

// A moving transform is drawn where it is now, not where it will end; a
// frame given to a transformed view is the frame it then has.
TEST_F(KitTest, AnimatedTransformsAreDrawnWhereTheyAreAndFramesReadBack)
{
    struct Case {
        const char* name;
        AffineTransform start, end;
        int atMs;
        Point red, blue, white;
    } cases[] = {
        // Halfway from 0 to 40 to the right: the red half at 40..50, blue 50..60.
        {"slide", AffineTransform::identity(), AffineTransform::translation(40, 0), 500, {65, 50}, {75, 50}, {45, 50}},
        // A quarter into the second pass of a repeating -40 to 40: at -20.
        {"repeat", AffineTransform::translation(-40, 0), AffineTransform::translation(40, 0), 1250, {25, 50}, {35, 50}, {45, 50}},
        // Halfway from scale 1 to 3: scale 2, as drawn at rest.
        {"grow", AffineTransform::identity(), AffineTransform::scale(3, 3), 500, {32, 50}, {68, 50}, {50, 38}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TwoTone t;
        t.view->setTransform(c.start);
        const bool repeats = std::string(c.name) == "repeat";
        UIView::animate(1, 0, AnimationOptionCurveLinear | (repeats ? AnimationOptionRepeat : 0u),
                        [&] { t.view->setTransform(c.end); });
        advance(c.atMs);
        Image image = renderImage(*t.host);
        EXPECT_EQ(image.pixel(int(c.red.x), int(c.red.y)), kRed);
        EXPECT_EQ(image.pixel(int(c.blue.x), int(c.blue.y)), kBlue);
        EXPECT_EQ(image.pixel(int(c.white.x), int(c.white.y)), kWhite);
        t.view->removeAllAnimations();
        advance(0);
    }

    // A marquee measures its label while the label is still moved by the
    // last pass; the frame it gives back must not move it further.
    for (const AffineTransform& moved : {AffineTransform::translation(-145, 3), AffineTransform::translation(12, 0)}) {
        auto view = make<UIView>(Rect(0, 0, 50, 20));
        view->setTransform(moved);
        const Rect before = view->frame();
        view->setFrame(Rect(before.x(), before.y(), before.width(), before.height()));
        EXPECT_EQ(view->frame(), before);
        view->setTransform(AffineTransform::identity());
        EXPECT_EQ(view->frame(), Rect(0, 0, 50, 20));
    }
}

TEST_F(KitTest, MaskViewsLetTheViewShowOnlyWhereTheyAreOpaque)
{
    // A gradient from opaque to clear, left to right, as a mask.
    TwoTone t;
    t.view->setTransform(AffineTransform::scale(4, 4)); // 80 x 40 on screen
    auto fade = make<UIView>(Rect(0, 0, 20, 10));
    fade->setGradient(GradientLayer{{Color{0, 0, 0, 1}, Color{0, 0, 0, 0}}, {}, {0, 0.5}, {1, 0.5}});
    t.view->setMaskView(fade);
    Image image = renderImage(*t.host);
    savePng(*t.host, "mask-gradient.png");
    auto near = [](Pixel a, Pixel b) {
        return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8;
    };
    EXPECT_TRUE(near(image.pixel(11, 50), kRed)) << "opaque end of the mask";
    EXPECT_TRUE(near(image.pixel(89, 50), kWhite)) << "clear end";
    const Pixel mid = image.pixel(55, 50); // blue, a little past half way
    EXPECT_NEAR(mid.b, 255, 1);
    EXPECT_NEAR(mid.r, 255 * (55 - 10) / 80.0, 8);

    // A round shape as a mask: the corners go, the middle stays.
    TwoTone round;
    auto disc = make<CAShapeLayer>(Rect(0, 0, 20, 10));
    disc->setPath(UIBezierPath::bezierPathWithArcCenter({10, 5}, 5, 0, 2 * M_PI, true));
    disc->setFillColor(blackColor());
    round.view->setMaskView(disc);
    image = renderImage(*round.host);
    EXPECT_EQ(image.pixel(41, 46), kWhite);
    EXPECT_EQ(image.pixel(48, 50), kRed);
    EXPECT_EQ(image.pixel(52, 50), kBlue);
    EXPECT_EQ(image.pixel(58, 54), kWhite);
}

TEST_F(KitTest, PatternBackgroundsTileFromTheViewsCorner)
{
    Image tile(2, 2);
    tile.setPixel(0, 0, kRed);
    tile.setPixel(1, 1, kRed);
    tile.setPixel(1, 0, kBlue);
    tile.setPixel(0, 1, kBlue);
    auto host = box(Rect(0, 0, 20, 20), whiteColor());
    auto tiled = make<UIView>(Rect(3, 3, 10, 10));
    tiled->setBackgroundPattern(UIImage::withBitmap(tile, "video_toos_bg"));
    host->addSubview(tiled);
    Image image = renderImage(*host);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(image.pixel(3 + x, 3 + y), (x + y) % 2 ? kBlue : kRed) << x << "," << y;
    EXPECT_EQ(image.pixel(2, 2), kWhite);
    EXPECT_EQ(image.pixel(13, 13), kWhite);
}

TEST_F(KitTest, BlurStylesBlurWhatLiesBeneathAndTintItLightOrDark)
{
    // Black on the left half, white on the right; the blur over all of it.
    struct Case {
        BlurEffectStyle style;
        Color tint;
    } cases[] = {{BlurEffectStyle::Light, {1, 1, 1, 0.3}}, {BlurEffectStyle::Dark, {0.11, 0.11, 0.11, 0.73}}};
    double previousMean = 1e9;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.style));
        auto host = box(Rect(0, 0, 200, 40), whiteColor());
        host->addSubview(box(Rect(0, 0, 100, 40), blackColor()));
        auto blur = make<UIVisualEffectView>(c.style, host->bounds());
        EXPECT_EQ(blur->tintColor().alpha, c.tint.alpha);
        host->addSubview(blur);
        Image image = renderImage(*host);
        savePng(*host, c.style == BlurEffectStyle::Dark ? "blur-dark.png" : "blur-light.png");
        // Far from the edge the blur keeps the colour; the tint lies over it.
        auto over = [&](double under) { return 255 * (under * (1 - c.tint.alpha) + c.tint.red * c.tint.alpha); };
        EXPECT_NEAR(image.pixel(5, 20).r, over(0), 1.5);
        EXPECT_NEAR(image.pixel(195, 20).r, over(1), 1.5);
        // At the edge the two sides run into each other.
        const int left = image.pixel(98, 20).r, right = image.pixel(101, 20).r;
        const double span = over(1) - over(0);
        EXPECT_GT(left, over(0) + span / 4);
        EXPECT_LT(right, over(1) - span / 4);
        EXPECT_LE(image.pixel(90, 20).r, left);
        double mean = 0;
        for (int x = 0; x < 200; ++x)
            mean += image.pixel(x, 20).r;
        mean /= 200;
        EXPECT_LT(mean, previousMean) << "dark is darker than light";
        previousMean = mean;
    }
}
