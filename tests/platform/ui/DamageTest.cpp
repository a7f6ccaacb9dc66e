// The desktop canvas redraws only what changed: a change's rectangle, the
// views that reach into it, nothing wholly hidden under an opaque view, and
// a blur only when what lies under it changed. Whatever it skips, its frame
// is the one a whole redraw makes.
#include "platform/MainLoop.h"
#include "platform/media/MediaPlayerView.h"
#include "platform/ui/CABasicAnimation.h"
#include "platform/ui/DesktopCanvas.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/UIWindow.h"

#include "support/WholeRedraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

using namespace ui;
using Area = DesktopCanvas::Area;
using test_support::sameAsWholeRedraw;

namespace {

// A view that counts its own drawing.
class CountingView : public UIView {
public:
    using UIView::UIView;
    void drawRect(cairo_t* cr, Rect rect) override
    {
        ++draws;
        UIView::drawRect(cr, rect);
    }
    int draws = 0;
};

std::shared_ptr<CountingView> counting(Rect frame, Color color)
{
    auto v = make<CountingView>(frame);
    v->setBackgroundColor(color);
    return v;
}

// A picture of one colour.
UIImagePtr solid(int w, int h, platform::Image::Pixel p)
{
    platform::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, p);
    return UIImage::withBitmap(std::move(image));
}

// The player's next picture of a run, each unlike the one before.
void nextPicture(platform::MediaPlayerView& video, int& frame, int width, int height)
{
    ++frame;
    video.slot()->put(solid(width, height, {uint8_t(40 * (frame % 6)), 100, uint8_t(30 + frame), 255}));
    video.setNeedsDisplay();
}

bool inside(Area outer, Area inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

class DamageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().useVirtualClock(true);
        window = make<UIWindow>(Rect(0, 0, 100, 200));
        window->setBackgroundColor(whiteColor());
    }
    void TearDown() override
    {
        // Animations left running end before the next case.
        platform::MainLoop::main().advance(std::chrono::milliseconds(10000));
        platform::MainLoop::main().useVirtualClock(false);
    }
    std::vector<UIWindow*> shown() { return {window.get()}; }
    // Added to the window, top last.
    template <class View> std::shared_ptr<View> add(std::shared_ptr<View> view)
    {
        window->addSubview(view);
        return view;
    }

    std::shared_ptr<UIWindow> window;
};

} // namespace

TEST_F(DamageTest, AOneLabelChangeRedrawsOnlyThatLabelsRectangle)
{
    auto above = counting(Rect(10, 10, 80, 30), rgb(200, 220, 255));
    auto below = counting(Rect(10, 150, 80, 30), rgb(255, 220, 200));
    auto label = make<UILabel>(Rect(10, 60, 80, 30));
    label->setText("before");
    window->addSubview(above);
    window->addSubview(label);
    window->addSubview(below);
    DesktopCanvas canvas(Size{100, 200}, 2);
    canvas.draw(shown());
    above->draws = below->draws = 0;

    label->setText("after");
    const auto areas = canvas.draw(shown());
    EXPECT_FALSE(areas.empty());
    EXPECT_EQ(above->draws, 0);
    EXPECT_EQ(below->draws, 0);
    // The label's rectangle in pixels, with the little its edges may bleed.
    const Area labelPixels{20 - 2, 120 - 2, 160 + 4, 60 + 4};
    ASSERT_FALSE(canvas.lastDamage().empty());
    for (const Area& a : canvas.lastDamage())
        EXPECT_TRUE(inside(labelPixels, a)) << a.x << "," << a.y << " " << a.width << "x" << a.height;
    for (const Area& a : areas)
        EXPECT_TRUE(inside(labelPixels, a));
    // The label, and the window under it: nothing else.
    EXPECT_EQ(canvas.lastDrawnViews(), (std::vector<const UIView*>{window.get(), label.get()}));
    EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
    // Nothing changed: nothing drawn.
    EXPECT_TRUE(canvas.draw(shown()).empty());
    EXPECT_TRUE(canvas.lastDrawnViews().empty());
}

TEST_F(DamageTest, ViewsUnderAnOpaqueVideoAreNotDrawn)
{
    auto placeholder = counting(Rect(0, 0, 100, 200), rgb(90, 90, 90));
    auto blur = make<UIVisualEffectView>(BlurEffectStyle::Dark, Rect(0, 0, 100, 200));
    auto video = make<platform::MediaPlayerView>();
    video->setFrame(Rect(0, 0, 100, 200));
    auto chat = make<UILabel>(Rect(10, 150, 80, 20));
    chat->setText("hello");
    window->addSubview(placeholder);
    window->addSubview(blur);
    window->addSubview(video);
    window->addSubview(chat);
    video->slot()->put(solid(64, 128, {10, 200, 30, 255}));
    video->setNeedsDisplay();
    DesktopCanvas canvas(Size{100, 200}, 1);
    canvas.draw(shown());
    EXPECT_EQ(placeholder->draws, 0);
    EXPECT_EQ(blur->blursMade(), 0U);

    // A new frame of video: the video's rectangle, and still nothing under it.
    for (int frame = 0; frame < 3; ++frame) {
        video->slot()->put(solid(64, 128, {uint8_t(40 * frame), 100, 30, 255}));
        video->setNeedsDisplay();
        canvas.draw(shown());
        EXPECT_EQ(placeholder->draws, 0);
        EXPECT_EQ(blur->blursMade(), 0U);
        const auto& drawn = canvas.lastDrawnViews();
        EXPECT_NE(std::find(drawn.begin(), drawn.end(), video.get()), drawn.end());
        EXPECT_EQ(std::find(drawn.begin(), drawn.end(), window.get()), drawn.end());
        EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
    }
    // Before the first picture the video is clear: what lies under it shows.
    auto empty = make<platform::MediaPlayerView>();
    empty->setFrame(Rect(0, 0, 100, 200));
    video->removeFromSuperview();
    window->insertSubviewBelow(empty, chat.get());
    canvas.draw(shown());
    EXPECT_GT(placeholder->draws, 0);
    EXPECT_EQ(blur->blursMade(), 1U);
}

TEST_F(DamageTest, ABlurIsMadeAgainOnlyWhenWhatLiesUnderItChanges)
{
    auto under = make<UILabel>(Rect(10, 20, 80, 20));
    under->setText("under");
    under->setBackgroundColor(rgb(255, 200, 0));
    auto blur = make<UIVisualEffectView>(BlurEffectStyle::Light, Rect(0, 0, 100, 100));
    auto over = make<UILabel>(Rect(10, 40, 80, 20));
    over->setText("over");
    window->addSubview(under);
    window->addSubview(blur);
    window->addSubview(over);
    DesktopCanvas canvas(Size{100, 200}, 2);
    canvas.draw(shown());
    EXPECT_EQ(blur->blursMade(), 1U);

    // Above the blur: the blur made before is put back. (A whole redraw to
    // compare with makes one blur of its own.)
    over->setText("over, again");
    canvas.draw(shown());
    EXPECT_EQ(blur->blursMade(), 1U);
    EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
    size_t made = blur->blursMade();
    // Beside it, away from it: the blur is not drawn at all.
    auto aside = make<UIView>(Rect(10, 150, 20, 20));
    aside->setBackgroundColor(redColor());
    window->addSubview(aside);
    canvas.draw(shown());
    EXPECT_EQ(blur->blursMade(), made);
    // Under it: made again, once.
    under->setText("changed");
    canvas.draw(shown());
    EXPECT_EQ(blur->blursMade(), made + 1);
    EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
}

// Each change, drawn as a change, gives the frame a whole redraw gives.
TEST_F(DamageTest, EveryKindOfChangeGivesTheFrameAWholeRedrawGives)
{
    auto a = counting(Rect(10, 10, 40, 40), rgb(250, 60, 110));
    auto b = counting(Rect(30, 30, 40, 40), rgb(40, 90, 200));
    b->setCornerRadius(8);
    b->setBorderWidth(2);
    auto scroll = make<UIScrollView>(Rect(0, 100, 100, 100));
    scroll->setContentSize(Size{100, 400});
    auto row = counting(Rect(0, 30, 100, 20), rgb(20, 160, 90));
    scroll->addSubview(row);
    auto label = make<UILabel>(Rect(5, 60, 90, 20));
    label->setText("Velmora 直播");
    window->addSubview(a);
    window->addSubview(b);
    window->addSubview(scroll);
    window->addSubview(label);
    DesktopCanvas canvas(Size{100, 200}, 2);
    canvas.draw(shown());

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    auto& loop = platform::MainLoop::main();
    const Case cases[] = {
        {"a view moves by a fraction of a point", [&] { a->setFrame(Rect(10.3, 10.6, 40, 40)); }},
        {"a view is hidden", [&] { b->setHidden(true); }},
        {"it shows again", [&] { b->setHidden(false); }},
        {"a view goes half clear", [&] { a->setAlpha(0.5); }},
        {"the order of two views swaps", [&] { window->bringSubviewToFront(a.get()); }},
        {"a content scrolls", [&] { scroll->setContentOffset(Point{0, 25}); }},
        {"a view is removed", [&] { row->removeFromSuperview(); }},
        {"a view is added", [&] { scroll->addSubview(row); }},
        {"a shadow is given", [&] { a->setShadowOpacity(0.8); }},
        {"a border changes colour", [&] { b->setBorderColor(redColor()); }},
        {"a rotated view", [&] { b->setTransform(AffineTransform::rotation(0.3)); }},
        {"an animation half-way",
         [&] {
             UIView::animate(1.0, [&] { a->setFrame(Rect(50, 120, 40, 40)); });
             loop.advance(std::chrono::milliseconds(500));
         }},
        {"the animation's end", [&] { loop.advance(std::chrono::milliseconds(600)); }},
        // The new label may be made where the old one was in memory.
        {"a label is replaced by a new one elsewhere",
         [&] {
             label->removeFromSuperview();
             label = make<UILabel>(Rect(8, 170, 80, 20));
             label->setText("新的 line");
             window->addSubview(label);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        canvas.draw(shown());
        EXPECT_FALSE(canvas.lastDamage().empty());
        EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
    }
}

// The room as a user watches it: a video filling the window, with chat,
// banners and a half-clear box over it. A new frame of video draws the video
// once and puts back what lies over it; nothing is cleared under the video
// and nothing else draws itself again, until something over it changes.
TEST_F(DamageTest, ANewVideoFrameRedrawsOnlyTheVideo)
{
    auto placeholder = counting(Rect(0, 0, 100, 200), rgb(90, 90, 90));
    auto video = make<platform::MediaPlayerView>();
    video->setFrame(Rect(0, 0, 100, 200));
    auto chat = make<UILabel>(Rect(6.5, 150.25, 80, 20));
    chat->setText("hello 直播");
    chat->setShadowColor(blackColor());
    auto box = counting(Rect(20, 20, 60, 40), rgb(250, 250, 250));
    box->setAlpha(0.5);
    auto badge = counting(Rect(5, 75, 20, 20), rgb(250, 60, 110));
    badge->setCornerRadius(6);
    auto inner = counting(Rect(4, 4, 10, 10), rgb(20, 20, 200));
    box->addSubview(inner);
    window->addSubview(placeholder);
    window->addSubview(video);
    window->addSubview(chat);
    window->addSubview(box);
    window->addSubview(badge);
    int frame = 0;
    auto nextFrame = [&] { nextPicture(*video, frame, 64, 128); };
    nextFrame();
    DesktopCanvas canvas(Size{100, 200}, 2);
    canvas.draw(shown());
    const std::vector<const UIView*> videoAlone{video.get()};

    struct Case {
        const char* name;
        std::function<void()> change;  // beside a new frame
        std::vector<const UIView*> alsoDrawn;
        std::vector<const UIView*> moving = {};  // drawn again at each frame after it
    };
    auto& loop = platform::MainLoop::main();
    const Case cases[] = {
        // The room most of the time.
        {"nothing but the video", [] {}, {}},
        {"a chat line changes", [&] { chat->setText("a new line"); }, {chat.get()}},
        {"the box moves", [&] { box->setFrame(Rect(22, 30, 60, 40)); }, {box.get()}},
        // A moving view changes at every frame: it is drawn at every frame.
        {"a banner flies in",
         [&] {
             UIView::animate(1.0, [&] { badge->setFrame(Rect(75, 100, 20, 20)); });
             loop.advance(std::chrono::milliseconds(300));
         },
         {badge.get()},
         {badge.get()}},
        {"it lands", [&] { loop.advance(std::chrono::milliseconds(800)); }, {badge.get()}},
        // Deep in a branch over the video that stayed as it was.
        {"a view inside the box changes colour", [&] { inner->setBackgroundColor(rgb(200, 20, 20)); },
         {inner.get()}},
        {"a view inside the box starts to fade, told of nothing else",
         [&] {
             auto fade = CABasicAnimation::animationWithKeyPath("opacity");
             fade->setFromValue(AnimationValue(1.0));
             fade->setToValue(AnimationValue(0.2));
             fade->setDuration(1);
             inner->addAnimation(fade, "fade");
             loop.advance(std::chrono::milliseconds(100));
         },
         {inner.get()},
         {inner.get(), box.get()}},  // the box under it is drawn again where it fades
        {"the fade ends", [&] { loop.advance(std::chrono::milliseconds(1000)); }, {inner.get()}},
        // The video itself moved: what was under its old place shows.
        {"the video shrinks", [&] { video->setFrame(Rect(0, 0, 100, 150)); }, {placeholder.get(), chat.get()}},
        {"it fills the window again", [&] { video->setFrame(Rect(0, 0, 100, 200)); }, {chat.get()}},
        {"the chat line is replaced by a new one elsewhere",
         [&] {
             chat->removeFromSuperview();
             chat = make<UILabel>(Rect(10, 120, 80, 20));
             chat->setText("another 直播");
             window->addSubview(chat);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        nextFrame();
        canvas.draw(shown());
        const auto& drawn = canvas.lastDrawnViews();
        for (const UIView* v : c.alsoDrawn)
            EXPECT_NE(std::find(drawn.begin(), drawn.end(), v), drawn.end());
        EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
        // The frames after it: the video alone, drawn over nothing cleared.
        for (int i = 0; i < 3; ++i) {
            const uint64_t cleared = canvas.clearedBytes();
            nextFrame();
            EXPECT_FALSE(canvas.draw(shown()).empty());
            EXPECT_EQ(canvas.clearedBytes(), cleared);
            // The first may make the layer of what lies over the video.
            if (i > 0 && c.moving.empty()) {
                EXPECT_EQ(canvas.lastDrawnViews(), videoAlone);
            }
            for (const UIView* v : canvas.lastDrawnViews())
                if (i > 0) {
                    EXPECT_TRUE(v == video.get() || std::count(c.moving.begin(), c.moving.end(), v)) << v->className();
                }
            EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
        }
    }
}

// Black is painted only where no view paints: under an opaque view nothing
// is cleared, however it came to be drawn again.
TEST_F(DamageTest, NothingIsClearedUnderAnOpaqueView)
{
    window->setBackgroundColor(std::nullopt);
    auto video = make<platform::MediaPlayerView>();
    video->setFrame(Rect(0, 0, 100, 120));
    video->slot()->put(solid(64, 128, {10, 200, 30, 255}));
    auto chat = make<UILabel>(Rect(10, 20, 80, 20));
    chat->setText("hello");
    window->addSubview(video);
    window->addSubview(chat);
    DesktopCanvas canvas(Size{100, 200}, 1);
    canvas.draw(shown());
    // Only the part of the window the video leaves: 100 x 80 pixels.
    EXPECT_EQ(canvas.clearedBytes(), 100u * 80 * 4);

    const uint64_t before = canvas.clearedBytes();
    chat->setText("changed");
    canvas.draw(shown());
    EXPECT_EQ(canvas.clearedBytes(), before);
    EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
}

// A video's new picture, whatever lies still over it, is sent as it is
// drawn: not a byte of it compared with the last frame, which it differs
// from. A change beside it is still compared.
TEST_F(DamageTest, ANewVideoPictureIsSentWithoutComparingItsPixels)
{
    auto video = add(make<platform::MediaPlayerView>());
    video->setFrame(Rect(0, 0, 100, 150));
    add(make<UILabel>(Rect(6.5, 100.25, 80, 20)))->setText("hello 直播");
    auto side = add(counting(Rect(0, 150, 100, 50), rgb(90, 90, 90)));
    int frame = 0;
    auto nextFrame = [&] { nextPicture(*video, frame, 64, 96); };
    nextFrame();
    DesktopCanvas canvas(Size{100, 200}, 2);
    canvas.draw(shown());
    nextFrame();
    canvas.draw(shown());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint64_t compared = canvas.comparedBytes();
        nextFrame();
        const auto areas = canvas.draw(shown());
        EXPECT_EQ(areas, (std::vector<Area>{{0, 0, 200, 300}}));
        EXPECT_EQ(canvas.comparedBytes(), compared);
        EXPECT_TRUE(sameAsWholeRedraw(canvas, shown()));
    }
    const uint64_t compared = canvas.comparedBytes();
    side->setBackgroundColor(rgb(200, 90, 90));
    EXPECT_FALSE(canvas.draw(shown()).empty());
    EXPECT_GT(canvas.comparedBytes(), compared);
}

// The capture's and a player's pictures come from their own threads. One
// that comes between two drawings of the same tree (the frame a window
// presents and a whole redraw of it, or the part of the video redrawn under a
// chat line and the rest of it) is drawn by neither until the main loop has
// marked its redraw: what a view draws changes only with a change it marks.
TEST_F(DamageTest, APictureFromAnotherThreadIsDrawnOnlyOnceTheLoopHasMarkedIt)
{
    const platform::Image::Pixel shownColour{10, 200, 30, 255}, nextColour{200, 40, 90, 255};
    struct Case {
        const char* name;
        bool first;        // the picture is the video's first: it was clear
        bool chatChanges;  // a chat line over the video changes meanwhile
    };
    const Case cases[] = {
        {"a new picture, nothing else changed", false, false},
        {"a new picture, a chat line over it changed", false, true},
        {"the first picture over the placeholder", true, false},
        {"the first picture, a chat line over it changed", true, true},
    };
    const auto colourAt = [](const DesktopCanvas& canvas, int x, int y) {
        const uint32_t p = reinterpret_cast<const uint32_t*>(canvas.pixels() + size_t(y) * canvas.stride())[x];
        return platform::Image::Pixel{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
    };
    const auto near = [](platform::Image::Pixel a, platform::Image::Pixel b) {
        return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = make<UIWindow>(Rect(0, 0, 100, 200));
        window->setBackgroundColor(whiteColor());
        add(counting(Rect(0, 0, 100, 200), rgb(90, 90, 90)));
        auto video = add(make<platform::MediaPlayerView>());
        video->setFrame(Rect(0, 0, 100, 200));
        auto chat = add(make<UILabel>(Rect(10, 150, 80, 20)));
        chat->setText("hello");
        if (!c.first) {
            video->slot()->put(solid(64, 128, shownColour));
            video->setNeedsDisplay();
        }
        DesktopCanvas presented(Size{100, 200}, 1);
        presented.draw(shown());
        const platform::Image::Pixel before = colourAt(presented, 50, 60);

        // The capture thread's road: the slot, and a redraw posted to the loop.
        const platform::BoundCall<void()> redraw = video->redraw();
        std::thread([&] { platform::MediaPlayerView::deliver(redraw, video->slot(), solid(64, 128, nextColour)); })
            .join();
        if (c.chatChanges)
            chat->setText("a line said meanwhile");
        presented.draw(shown());
        EXPECT_TRUE(sameAsWholeRedraw(presented, shown())) << "before the loop ran";
        EXPECT_TRUE(near(colourAt(presented, 50, 60), before)) << "drawn before its redraw was marked";

        platform::MainLoop::main().drain();
        EXPECT_FALSE(presented.draw(shown()).empty());
        EXPECT_TRUE(near(colourAt(presented, 50, 60), nextColour)) << "its marked redraw draws it";
        EXPECT_TRUE(sameAsWholeRedraw(presented, shown())) << "after the loop ran";
    }
}

// A translucent plain view (a dimmed backdrop, a chat line's bubble) paints
// its one fill with its alpha: no group is made for it, and it looks as the
// group drawn and faded gives. A view with more to draw keeps its group.
// Whether the window's translucent view is painted without a group and
// looks as the same view drawn through one (the grouped window's). The group
// holds the view's paint in 8 bits before it is faded: two roundings where
// the straight paint has one.
static ::testing::AssertionResult paintedAsThroughAGroup(UIWindow& direct, UIWindow& grouped)
{
    const uint64_t before = groupsPushed();
    const platform::Image drawn = renderImage(direct, 2);
    if (groupsPushed() != before)
        return ::testing::AssertionFailure() << "the view was drawn through " << groupsPushed() - before << " groups";
    const platform::Image reference = renderImage(grouped, 2);
    if (groupsPushed() == before)
        return ::testing::AssertionFailure() << "the reference was drawn without a group";
    if (drawn.width() != reference.width() || drawn.height() != reference.height())
        return ::testing::AssertionFailure() << "the pictures differ in size";
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const auto a = drawn.pixel(x, y), b = reference.pixel(x, y);
            if (std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > 2)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " differs";
        }
    return ::testing::AssertionSuccess();
}

TEST_F(DamageTest, ATranslucentPlainViewIsPaintedWithoutAGroup)
{
    // The same view, of a class that says it paints more than its
    // background: drawn through a group.
    class GroupedView : public UIView {
    public:
        using UIView::UIView;
        ContentLayer contentLayer() const override { return ContentLayer::More; }
    };
    // A class of its own that paints nothing more is painted as a plain view.
    class BackdropView : public UIView {
    public:
        using UIView::UIView;
    };
    auto scene = [&](std::shared_ptr<UIView> bubble) {
        auto w = make<UIWindow>(Rect(0, 0, 100, 100));
        w->setBackgroundColor(rgb(250, 250, 250));
        bubble->setFrame(Rect(10.5, 20.25, 60, 30));
        bubble->setBackgroundColor(rgb(200, 30, 60, 0.8));
        bubble->setCornerRadius(8);
        bubble->setAlpha(0.45);
        w->addSubview(bubble);
        return w;
    };
    EXPECT_TRUE(paintedAsThroughAGroup(*scene(make<UIView>()), *scene(make<GroupedView>())));
    EXPECT_TRUE(paintedAsThroughAGroup(*scene(make<BackdropView>()), *scene(make<GroupedView>())));
    // With a subview over its fill, the two overlap: the group stays.
    auto withChild = scene(make<UIView>());
    auto dot = make<UIView>(Rect(2, 2, 10, 10));
    dot->setBackgroundColor(blackColor());
    withChild->subviews().back()->addSubview(dot);
    const uint64_t groups = groupsPushed();
    renderImage(*withChild, 2);
    EXPECT_GT(groupsPushed(), groups);
}

// Painted without a group, a view said to paint its background alone still
// has its drawing asked for: a class whose drawRect paints and does not say
// so shows it, where skipping it would lose it.
TEST_F(DamageTest, ATranslucentViewOfItsBackgroundAloneStillHasItsDrawingAsked)
{
    auto w = make<UIWindow>(Rect(0, 0, 100, 100));
    auto counted = make<CountingView>(Rect(10, 10, 50, 50));
    counted->setBackgroundColor(rgb(200, 30, 60));
    counted->setAlpha(0.5);
    w->addSubview(counted);
    const uint64_t groups = groupsPushed();
    renderImage(*w, 2);
    EXPECT_EQ(groupsPushed(), groups);
    EXPECT_EQ(counted->draws, 1);
}

TEST_F(DamageTest, ATranslucentImageViewIsPaintedWithoutAGroup)
{
    // The same view, of a class that says it paints more than its picture:
    // drawn through a group.
    class GroupedImageView : public UIImageView {
    public:
        using UIImageView::UIImageView;
        ContentLayer contentLayer() const override { return ContentLayer::More; }
    };
    // A class of its own that paints nothing more is painted as an image view.
    class AvatarView : public UIImageView {
    public:
        using UIImageView::UIImageView;
    };
    platform::Image picture(40, 20);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, {uint8_t(x * 6), uint8_t(200 - y * 8), 90, uint8_t(x < 20 ? 255 : 140)});
    const UIImagePtr image = UIImage::withBitmap(std::move(picture));
    auto scene = [&](std::shared_ptr<UIImageView> avatar) {
        auto w = make<UIWindow>(Rect(0, 0, 100, 100));
        w->setBackgroundColor(rgb(250, 250, 250));
        avatar->setFrame(Rect(10.5, 20.25, 60, 30));
        avatar->setImage(image);
        avatar->setContentMode(ContentMode::ScaleAspectFill);
        avatar->setClipsToBounds(true);
        avatar->setCornerRadius(8);
        avatar->setAlpha(0.45);
        w->addSubview(avatar);
        return w;
    };
    EXPECT_TRUE(paintedAsThroughAGroup(*scene(make<UIImageView>()), *scene(make<GroupedImageView>())));
    EXPECT_TRUE(paintedAsThroughAGroup(*scene(make<AvatarView>()), *scene(make<GroupedImageView>())));
    // With a background of its own under the picture, the two overlap: the
    // group stays.
    auto backed = scene(make<UIImageView>());
    backed->subviews().back()->setBackgroundColor(blackColor());
    const uint64_t groups = groupsPushed();
    renderImage(*backed, 2);
    EXPECT_GT(groupsPushed(), groups);
}
