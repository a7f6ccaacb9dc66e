/*
 * Drives the HUD calls a screen makes, which are the live loading overlay, toasts and the shared
 * progress indicator, and looks at the results on the key window. The views are found in the
 * window's tree by tag, by hit testing or in its text dump, while the timer, the toast queue and
 * the indicator are asked for their state. Time moves only through the fixture's virtual clock, so
 * each expected frame or text belongs to an exact number of milliseconds. The toast centre and the
 * indicator are shared objects, so what one step leaves showing is still there for the next.
 */
#include "WidgetFixture.h"

#include "app_kit/UIViewControllerHUD.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIRender.h"

using namespace ui;
using widget_test::WidgetTest;

namespace {

// The tests find the overlay and its picture by these tags alone, so the strings must stay the
// same as those the HUD tags its views with.
const int64_t kOverlayTag = stringTag("BRISEL_LIVE_LOADING");
const int64_t kContentTag = stringTag("BRISEL_LIVE_LOADING_CONTENT");

// Looks at the window's direct subviews only; each comparison adds 0 or 1.
int overlaysOn(UIWindow& window)
{
    int n = 0;
    for (auto& v : window.subviews())
        n += v->tag() == kOverlayTag;
    return n;
}

// Gives an empty string when there is no content view, when it is not an image view or when it has
// no image, so a missing overlay fails a comparison instead of crashing the test.
std::string frameName(UIWindow& window)
{
    UIView* content = window.viewWithTag(kContentTag);
    auto* image = content ? dynamic_cast<UIImageView*>(content) : nullptr;
    return image && image->image() ? image->image()->name() : "";
}

} // namespace

TEST_F(WidgetTest, LiveLoadingShowsOnceRunsItsFramesAndLetsTapsThrough)
{
    // A button under the overlay's area.
    auto button = make<UIButton>(Rect(100, 300, 100, 60));
    int taps = 0;
    button->addTarget(nullptr, [&](UIControl&) { ++taps; }, ControlEventTouchUpInside);
    screen->view().addSubview(button);

    // The second call comes while the overlay is up and must not add another one.
    HUD::zovuLiveLoading(*screen);
    HUD::zovuLiveLoading(*screen);
    EXPECT_EQ(overlaysOn(window()), 1);
    EXPECT_TRUE(HUD::liveLoadingTimerRunning());
    EXPECT_EQ(loop().now().count() >= 0, true);

    UIView* overlay = window().viewWithTag(kOverlayTag);
    ASSERT_TRUE(overlay);
    // Below the status and navigation bars, the rest of the screen.
    EXPECT_EQ(overlay->frame(), Rect(0, 64, 375, 603));
    // The first frame at half its size, centred, 40 points above the middle.
    UIView* content = window().viewWithTag(kContentTag);
    // In the overlay's own coordinates: 667 - 64 leaves a height of 603, so x is 167.5 and y is
    // 281.5 - 40 = 241.5.
    EXPECT_EQ(content->frame(), Rect((375 - 40) / 2.0, (603 - 40) / 2.0 - 40, 40, 40));
    EXPECT_EQ(frameName(window()), "loading_1");

    // One timer: each 0.05 s tick moves one frame, 1 2 3 4 0 1.
    std::vector<std::string> frames;
    // The first tick sets "loading_1" again, the picture already showing, so six ticks end on
    // "loading_1" and not on "loading_2".
    for (int i = 0; i < 6; ++i) {
        advance(50);
        frames.push_back(frameName(window()));
    }
    EXPECT_EQ(frames, (std::vector<std::string>{"loading_1", "loading_2", "loading_3", "loading_4", "loading_0",
                                                "loading_1"}));

    // Taps fall through to the screen below.
    UIEvents::tapView(*button);
    // The button spans y 300 to 360, well inside the overlay's 64 to 667, so the count of 1 means
    // the overlay let the touch pass.
    EXPECT_EQ(taps, 1);

    HUD::hideLiveLoading(*screen);
    EXPECT_EQ(overlaysOn(window()), 0);
    EXPECT_FALSE(HUD::liveLoadingTimerRunning());
    HUD::hideLiveLoading(*screen); // harmless without an overlay
    // Shown again, it starts over at "loading_1".
    HUD::zovuLiveLoading(*screen);
    EXPECT_EQ(frameName(window()), "loading_1");
    advance(50);
    // The earlier run stopped on "loading_1"; had the count gone on from there, this tick would
    // show "loading_2".
    EXPECT_EQ(frameName(window()), "loading_1");
    advance(50);
    EXPECT_EQ(frameName(window()), "loading_2");
    HUD::hideLiveLoading(*screen);
}

TEST_F(WidgetTest, OverlayRemovedAnotherWayStopsTheTimerOnItsNextTick)
{
    HUD::zovuLiveLoading(*screen);
    window().viewWithTag(kOverlayTag)->removeFromSuperview();
    // Taking the view away does not tell the timer, which finds out when it next fires.
    EXPECT_TRUE(HUD::liveLoadingTimerRunning());
    advance(50);
    EXPECT_FALSE(HUD::liveLoadingTimerRunning());
}

TEST_F(WidgetTest, LiveLoadingTimerOutlivedByItsScreenEndsOnItsNextTick)
{
    // A pushed screen shows the overlay and is popped without hiding it.
    auto pushed = make<UIViewController>();
    HUD::zovuLiveLoading(*pushed);
    EXPECT_EQ(frameName(window()), "loading_1");
    pushed.reset();
    advance(50);
    EXPECT_FALSE(HUD::liveLoadingTimerRunning());
    EXPECT_EQ(frameName(window()), "loading_1") << "no frame step for a screen that is gone";
    // The overlay sits on the window, so another screen can take it away after the one that showed
    // it is gone.
    HUD::hideLiveLoading(*screen);
    EXPECT_EQ(overlaysOn(window()), 0);
}

TEST_F(WidgetTest, ToastShowsItsTextAndGoesByItself)
{
    HUD::zovuToast(*screen, "网络连接失败,请检查网络设置");
    // Asked for while the first toast is up, this one waits its turn and does not replace it.
    HUD::zovuToast(*screen, "当前为2G/3G/4G网络");
    auto& toasts = ToastCenter::defaultCenter();
    EXPECT_EQ(toasts.currentText(), "网络连接失败,请检查网络设置");
    EXPECT_NE(dumpTree(window()).find("text=\"网络连接失败,请检查网络设置\""), std::string::npos);
    // The constants are in seconds and the clock in milliseconds. This stops 10 ms short of the
    // end, and the next step covers those 10 ms and the fade.
    advance(int(ToastCenter::kDuration * 1000) - 10);
    EXPECT_EQ(toasts.currentText(), "网络连接失败,请检查网络设置");
    // Then it fades and the next one follows.
    advance(10 + int(ToastCenter::kFade * 1000));
    EXPECT_EQ(toasts.currentText(), "当前为2G/3G/4G网络");
    EXPECT_EQ(dumpTree(window()).find("网络连接失败"), std::string::npos);
    advance(int((ToastCenter::kDuration + ToastCenter::kFade) * 1000));
    EXPECT_EQ(toasts.currentText(), "");
    // The history keeps the texts in the order shown, also after they have gone.
    EXPECT_EQ(toasts.history(), (std::vector<std::string>{"网络连接失败,请检查网络设置", "当前为2G/3G/4G网络"}));
    // A toast never blocks the screen's touches.
    HUD::zovuToast(*screen, "x");
    EXPECT_EQ(window().hitTest(Point{187, 560}), &screen->view());
}

TEST_F(WidgetTest, ProgressFormsUseTheirMasks)
{
    struct Case {
        void (*show)(UIViewController&, const std::string&);
        ProgressHUDKind kind;
        int mask;
        bool blocksTouches;
        bool goesByItself;
    } cases[] = {
        {HUD::zovuLoadingWithMessage, ProgressHUDKind::Spinner, 2, true, false},
        {HUD::zovuSuccessWithMessage, ProgressHUDKind::Success, 2, true, true},
        {HUD::zovuFailedWithMessage, ProgressHUDKind::Failure, 1, false, true},
        {HUD::zovuBGLoadingWithMessage, ProgressHUDKind::Spinner, 3, true, false},
    };
    auto& hud = ProgressHUD::shared();
    for (const auto& c : cases) {
        c.show(*screen, "请稍候");
        EXPECT_EQ(hud.kind(), c.kind);
        EXPECT_EQ(hud.mask(), c.mask);
        EXPECT_EQ(hud.status(), "请稍候");
        // A hit on anything but the screen's own view means the indicator took the touch. The
        // point is in the window's corner, so blocking has to reach beyond the middle.
        EXPECT_EQ(window().hitTest(Point{10, 10}) != &screen->view(), c.blocksTouches);
        // Just past the time a result stays up: success and failure have gone by now, while the
        // spinners wait for hideLoading.
        advance(int(ProgressHUD::kResultDuration * 1000) + 10);
        EXPECT_EQ(hud.isVisible(), !c.goesByItself);
        HUD::hideLoading(*screen);
        EXPECT_FALSE(hud.isVisible());
    }
    // One shared indicator: a second show replaces the first's text.
    HUD::zovuLoadingWithMessage(*screen, "a");
    HUD::zovuLoadingWithMessage(*screen, "b");
    int boxes = 0;
    for (auto& v : window().subviews())
        boxes += v.get() == hud.overlay();
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(hud.status(), "b");
    HUD::hideLoading(*screen);
    // One subview is left, so the overlay has been taken off the window and not just made
    // invisible.
    EXPECT_EQ(window().subviews().size(), 1u);
}
