// The desktop window under a virtual X server of the test's own: what it
// shows is read back from the server and compared with the kit's picture of
// the same tree; a click, typed text, the wheel and the close button arrive
// as a user's would (xdotool, a window manager's close message). The
// canvas's change areas are checked headless.
#include "support/XWindowClose.h"
#include "support/XvfbServer.h"

#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/DesktopCanvas.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace ui;
using test_support::XvfbServer;
using namespace std::chrono_literals;

namespace {

platform::MainLoop& loop() { return platform::MainLoop::main(); }

// A screen with something of everything the kit draws: fills, a rounded
// bordered view, text in two scripts, a button.
struct Screen {
    Screen()
    {
        window = make<UIWindow>(Rect(0, 0, 375, 667));
        window->setBackgroundColor(whiteColor());
        auto banner = make<UIView>(Rect(0, 0, 375, 64));
        banner->setBackgroundColor(rgb(250, 60, 110));
        window->addSubview(banner);
        auto card = make<UIView>(Rect(20, 90, 335, 120));
        card->setBackgroundColor(rgb(230, 240, 255));
        card->setCornerRadius(12);
        card->setBorderWidth(2);
        card->setBorderColor(rgb(40, 90, 200));
        window->addSubview(card);
        label = make<UILabel>(Rect(36, 110, 300, 30));
        label->setText("Velmora 直播 live");
        label->setFont(platform::Font::systemFont(18));
        window->addSubview(label);
        button = make<UIButton>(Rect(100, 300, 175, 50));
        button->setBackgroundColor(rgb(20, 160, 90));
        button->setTitle("Follow", ControlStateNormal);
        button->setTitleColor(whiteColor(), ControlStateNormal);
        window->addSubview(button);
        field = make<UITextField>(Rect(40, 400, 295, 40));
        field->setBackgroundColor(rgb(245, 245, 245));
        window->addSubview(field);
        scroll = make<UIScrollView>(Rect(0, 460, 375, 200));
        scroll->setContentSize(Size{375, 2000});
        scroll->setBackgroundColor(rgb(255, 250, 230));
        window->addSubview(scroll);
        window->makeKeyAndVisible();
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UILabel> label;
    std::shared_ptr<UIButton> button;
    std::shared_ptr<UITextField> field;
    std::shared_ptr<UIScrollView> scroll;
};

class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "xdotool", "import"})
            if (!XvfbServer::findProgram(program))
                GTEST_SKIP() << program << " is not installed (packages xvfb, xdotool, imagemagick): the desktop "
                             << "window is not tested";
        loop().bindToCurrentThread();
        loop().useVirtualClock(false);
        setMainScreenBounds(Rect(0, 0, 375, 667));
        UIApplication::sharedApplication().reset();
        m_x = std::make_unique<XvfbServer>(1024, 1400);
        ASSERT_FALSE(m_x->display().empty()) << "Xvfb did not start";
        m_screen = std::make_unique<Screen>();
    }
    void TearDown() override
    {
        m_desktop.reset();
        m_screen.reset();
        UIApplication::sharedApplication().reset();
        m_x.reset();
    }

    static bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds bound = 10s)
    {
        return loop().runUntil(pred, bound);
    }

    void open(double scale)
    {
        std::string error;
        m_desktop = DesktopWindow::open(scale, "velmora desktop test", error);
        ASSERT_TRUE(m_desktop) << error;
        // A busy machine's X server may take a while to map a new window.
        ASSERT_TRUE(waitFor([&] { return m_desktop->isOnScreen(); }, 60s)) << "the window never showed a frame";
    }

    std::string id() const { return std::to_string(m_desktop->nativeId()); }

    // Clicks at a point of the screen (in points) through the X server.
    void click(Point p, int button = 1) const
    {
        const double s = m_desktop->scale();
        ASSERT_EQ(XvfbServer::run("xdotool mousemove --window " + id() + " " + std::to_string(int(p.x * s)) + " " +
                                  std::to_string(int(p.y * s)) + " click " + std::to_string(button)),
                  0);
    }

    // What the X server shows in the window.
    platform::Image capture() const
    {
        const auto path = std::filesystem::temp_directory_path() /
                          ("velmora-desktop-" + std::to_string(::getpid()) + ".png");
        EXPECT_EQ(XvfbServer::run("import -window " + id() + " " + path.string()), 0);
        auto image = platform::Image::readPng(path);
        std::filesystem::remove(path);
        return image ? *image : platform::Image();
    }

    std::unique_ptr<XvfbServer> m_x;
    std::unique_ptr<Screen> m_screen;
    std::unique_ptr<DesktopWindow> m_desktop;
};

int channelDifference(platform::Image::Pixel a, platform::Image::Pixel b)
{
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// The window's pixels averaged over scale x scale blocks, back to points.
platform::Image toPoints(const platform::Image& shown, int scale)
{
    platform::Image out(shown.width() / scale, shown.height() / scale);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx) {
                    auto p = shown.pixel(x * scale + dx, y * scale + dy);
                    r += p.r, g += p.g, b += p.b;
                }
            const int n = scale * scale;
            out.setPixel(x, y, {uint8_t(r / n), uint8_t(g / n), uint8_t(b / n), 255});
        }
    return out;
}

} // namespace

TEST_F(DesktopWindowTest, TheWindowShowsTheKitsPictureOfTheSameTree)
{
    // At scale 1 the pixels are the picture's; at scale 2 they are drawn
    // finer, so only the edges of text and curves may differ once averaged.
    struct Case {
        int scale;
        int tolerance;           // per channel
        double allowedOutliers;  // share of pixels past the tolerance
    };
    for (const Case& c : {Case{1, 2, 0.0}, Case{2, 40, 0.01}}) {
        SCOPED_TRACE("scale " + std::to_string(c.scale));
        open(c.scale);
        if (HasFatalFailure())
            return;
        const platform::Image expected = renderImage(*m_screen->window);
        const platform::Image shown = capture();
        ASSERT_EQ(shown.width(), 375 * c.scale);
        ASSERT_EQ(shown.height(), 667 * c.scale);
        const platform::Image points = toPoints(shown, c.scale);
        int outliers = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                outliers += channelDifference(points.pixel(x, y), expected.pixel(x, y)) > c.tolerance;
        EXPECT_LE(outliers, c.allowedOutliers * expected.width() * expected.height());
        // Not blank: the banner's colour is there.
        EXPECT_LE(channelDifference(points.pixel(10, 10), {250, 60, 110, 255}), 2);
        m_desktop.reset();
    }
}

// A popup puts itself in a window of its own at alert level over a
// translucent black and makes it key; the phone still shows the screen under
// it, dimmed. The desktop must too: every window not hidden, lowest level
// first, whichever of them is key, and a click goes to the topmost window
// with a view under it.
TEST_F(DesktopWindowTest, TheScreenUnderAnAlertWindowIsShownDimmedWhicheverWindowIsKey)
{
    struct Case {
        const char* name;
        bool alertKey;     // made key, as the kit's popups do
        bool hiddenAbove;  // a hidden window above the alert's
    };
    constexpr double kDim = 0.3;
    const auto dimmed = [&](platform::Image::Pixel p) {
        return platform::Image::Pixel{uint8_t(std::lround(p.r * (1 - kDim))), uint8_t(std::lround(p.g * (1 - kDim))),
                                      uint8_t(std::lround(p.b * (1 - kDim))), 255};
    };
    for (const Case& c : {Case{"the alert's window key", true, false}, Case{"the screen key", false, false},
                          Case{"a hidden window above", true, true}}) {
        SCOPED_TRACE(c.name);
        auto alert = make<UIWindow>(Rect(0, 0, 375, 667));
        alert->setWindowLevel(UIWindowLevelAlert);
        alert->setBackgroundColor(rgb(0, 0, 0, kDim));
        auto panel = make<UIButton>(Rect(60, 500, 255, 80));
        panel->setBackgroundColor(rgb(40, 90, 200));
        int panelTaps = 0;
        panel->addTarget(this, [&](UIControl&) { ++panelTaps; }, ControlEventTouchUpInside);
        alert->addSubview(panel);
        alert->makeKeyAndVisible();
        if (!c.alertKey)
            m_screen->window->makeKeyWindow();
        std::shared_ptr<UIWindow> hidden;
        if (c.hiddenAbove) {
            hidden = make<UIWindow>(Rect(0, 0, 375, 667));
            hidden->setWindowLevel(UIWindowLevelAlert + 1);
            hidden->setBackgroundColor(redColor());
            hidden->makeKeyAndVisible();
            hidden->setHidden(true);
        }
        int screenTaps = 0;
        m_screen->button->addTarget(this, [&](UIControl&) { ++screenTaps; }, ControlEventTouchUpInside);
        open(1);
        if (HasFatalFailure())
            return;
        const platform::Image shown = capture();
        ASSERT_EQ(shown.width(), 375);
        shown.writePng(std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "desktop-alert-over-screen.png");
        // The banner, the white and the button under the dim, darkened; the
        // panel in its own colour.
        EXPECT_LE(channelDifference(shown.pixel(10, 10), dimmed({250, 60, 110, 255})), 2);
        EXPECT_LE(channelDifference(shown.pixel(10, 250), dimmed({255, 255, 255, 255})), 2);
        EXPECT_LE(channelDifference(shown.pixel(110, 340), dimmed({20, 160, 90, 255})), 2);
        EXPECT_LE(channelDifference(shown.pixel(70, 510), {40, 90, 200, 255}), 2);
        EXPECT_EQ(m_desktop->shownAgainstWholeDrawing(), "whole");
        // The whole drawing of the key window is the screen as shown.
        const platform::Image whole = renderImage(*UIApplication::sharedApplication().keyWindow());
        int outliers = 0;
        for (int y = 0; y < whole.height(); ++y)
            for (int x = 0; x < whole.width(); ++x)
                outliers += channelDifference(shown.pixel(x, y), whole.pixel(x, y)) > 2;
        EXPECT_EQ(outliers, 0);
        // The alert's dim takes the click on the button under it; its panel
        // takes its own.
        click(Point{187, 325});
        click(Point{187, 540});
        EXPECT_TRUE(waitFor([&] { return panelTaps > 0; })) << "the click never reached the alert's panel";
        EXPECT_EQ(screenTaps, 0);
        m_desktop.reset();
        m_screen->button->removeTarget(this, ControlEventTouchUpInside);
        m_screen->window->makeKeyWindow();
    }
}

TEST_F(DesktopWindowTest, AClickOnAButtonRunsItsActionAndOneBesideItDoesNot)
{
    int taps = 0;
    m_screen->button->addTarget(this, [&](UIControl&) { ++taps; }, ControlEventTouchUpInside);
    open(2);
    if (HasFatalFailure())
        return;
    const size_t before = m_desktop->eventsHandled();
    click(Point{50, 325});   // beside the button
    click(Point{187, 325});  // on it
    ASSERT_TRUE(waitFor([&] { return taps > 0; })) << "the click never reached the button";
    EXPECT_EQ(taps, 1);
    EXPECT_GT(m_desktop->eventsHandled(), before);
}

TEST_F(DesktopWindowTest, TypedTextReachesTheFocusedField)
{
    open(1);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(m_screen->field->becomeFirstResponder());
    // Typing, a mistake taken back, and the return key.
    ASSERT_EQ(XvfbServer::run("xdotool windowfocus --sync " + id() + " && xdotool type --delay 1 'Hello 42x' && "
                              "xdotool key BackSpace"),
              0);
    EXPECT_TRUE(waitFor([&] { return m_screen->field->text() == "Hello 42"; })) << m_screen->field->text();
}

TEST_F(DesktopWindowTest, TheWheelPansTheScrollViewUnderThePointer)
{
    open(1);
    if (HasFatalFailure())
        return;
    // Two notches down: what lies below comes up by two notches' worth.
    click(Point{187, 560}, 5);
    click(Point{187, 560}, 5);
    ASSERT_TRUE(waitFor([&] { return m_screen->scroll->contentOffset().y >= 80; }))
        << m_screen->scroll->contentOffset().y;
    click(Point{187, 560}, 4);
    EXPECT_TRUE(waitFor([&] { return m_screen->scroll->contentOffset().y <= 40; }))
        << m_screen->scroll->contentOffset().y;
}

TEST_F(DesktopWindowTest, ClosingTheWindowRunsTheCloseHandlerOnce)
{
    open(1);
    if (HasFatalFailure())
        return;
    int closes = 0;
    m_desktop->onClose([&] { ++closes; });
    ASSERT_TRUE(test_support::closeXWindow(m_desktop->nativeId()));
    ASSERT_TRUE(waitFor([&] { return m_desktop->isClosed(); }));
    EXPECT_EQ(closes, 1);
}

// The window looks for desktop events before the loop sleeps and posts a pump
// when one waits; a window let go before that pump runs is never pumped.
TEST_F(DesktopWindowTest, AWindowLetGoWithAPumpStillPostedIsNotPumpedAfterwards)
{
    // Observers run in the order they were added: this one before the
    // window's, so an event waits when the window looks; the second one
    // after it, when the pump is already posted.
    bool armed = false;
    bool letGo = false;
    const auto pushEvent = loop().addBeforeWaitingObserver([&] {
        if (!armed)
            return;
        armed = false;
        SDL_Event event{};
        event.type = SDL_USEREVENT;
        SDL_PushEvent(&event);
    });
    open(1);
    const auto letGoOfWindow = loop().addBeforeWaitingObserver([&] {
        if (letGo || armed || !m_desktop)
            return;
        m_desktop.reset();
        letGo = true;
    });
    if (!HasFatalFailure()) {
        armed = true;
        EXPECT_TRUE(waitFor([&] { return letGo; }));
        // Where a pump that outlived its window would run: posted before
        // this marker, it has run once the marker has.
        bool drained = false;
        loop().post(platform::sessionFree([&] { drained = true; }));
        EXPECT_TRUE(loop().runUntil([&] { return drained; }, 10s));
    }
    loop().removeBeforeWaitingObserver(letGoOfWindow);
    loop().removeBeforeWaitingObserver(pushEvent);
}

TEST_F(DesktopWindowTest, AnIdleWindowSendsNoFramesAndAChangeSendsOne)
{
    open(1);
    if (HasFatalFailure())
        return;
    const size_t frames = m_desktop->framesShown();
    // Nothing changes: the loop sleeps through the whole wait, nothing drawn.
    EXPECT_FALSE(loop().runUntil([] { return false; }, 300ms));
    EXPECT_EQ(m_desktop->framesShown(), frames);
    // A change posted to the loop reaches the screen without any event.
    loop().post(platform::sessionFree([&] { m_screen->label->setText("changed"); }));
    ASSERT_TRUE(waitFor([&] { return m_desktop->framesShown() > frames; }));
    EXPECT_EQ(m_desktop->framesShown(), frames + 1);
}

TEST_F(DesktopWindowTest, AChangeIsShownWhileTheLoopNeverRunsOutOfWork)
{
    open(1);
    if (HasFatalFailure())
        return;
    const size_t frames = m_desktop->framesShown();
    // Work that posts more work: the loop never comes to sleep.
    bool busy = true;
    std::function<void()> spin = [&] {
        if (busy)
            loop().post(platform::sessionFree(spin));
    };
    loop().post(platform::sessionFree(spin));
    loop().post(platform::sessionFree([&] { m_screen->label->setText("changed while busy"); }));
    const bool shown = waitFor([&] { return m_desktop->framesShown() > frames; }, 5s);
    busy = false;
    loop().drain();
    EXPECT_TRUE(shown) << "no frame reached the screen while the loop was busy";
}

// A room as the window meets it: an opaque picture filling the screen (a
// player's view), a chat line over it, and the loop woken by work that
// changes nothing drawn (a player's frame-rate check, a queue's tick).
struct Room {
    Room(UIWindow& window)
    {
        picture = make<UIView>(Rect(0, 0, 375, 667));
        picture->setBackgroundColor(rgb(10, 10, 10));
        window.addSubview(picture);
        chat = make<UILabel>(Rect(10, 500, 300, 24));
        chat->setText("viewer: hello");
        chat->setTextColor(whiteColor());
        window.addSubview(chat);
        loop().addTimer(kIdleTick, platform::sessionFree([] {}), true, this);
    }
    ~Room() { loop().cancelTimers(this); }
    // A new picture at the player's rate.
    void play()
    {
        loop().addTimer(
            kPictureInterval,
            platform::sessionFree([this] {
                ++pictures;
                picture->setBackgroundColor(rgb(10 + pictures % 200, 10, 10));
            }),
            true, this);
    }
    static constexpr auto kIdleTick = 100ms;
    static constexpr auto kPictureInterval = 66ms;  // 15 pictures a second
    std::shared_ptr<UIView> picture;
    std::shared_ptr<UILabel> chat;
    int pictures = 0;
};

// A display's refresh, as the window paces its frames.
constexpr auto kRefresh = 17ms;

// The window open on a room, its first frames drawn.
class DesktopWindowRoomTest : public DesktopWindowTest {
protected:
    void SetUp() override
    {
        DesktopWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        open(1);
        if (HasFatalFailure())
            return;
        m_room = std::make_unique<Room>(*m_screen->window);
        loop().runUntil([] { return false; }, 300ms);
    }
    void TearDown() override
    {
        m_room.reset();
        DesktopWindowTest::TearDown();
    }
    std::unique_ptr<Room> m_room;
};

TEST_F(DesktopWindowRoomTest, AStillPictureUnderAnOverlayThatStandsDrawsNothing)
{
    if (!m_room)
        return;
    const size_t drawn = m_desktop->framesDrawn(), shown = m_desktop->framesShown();
    // Work wakes the loop ten times a second and more, and changes nothing.
    std::function<void()> tick = [&] { loop().postDelayed(30ms, platform::sessionFree(tick), this); };
    tick();
    loop().runUntil([] { return false; }, 1s);
    loop().cancelPrevious(this);
    EXPECT_EQ(m_desktop->framesDrawn(), drawn) << "the window drew frames in which nothing had changed";
    EXPECT_EQ(m_desktop->framesShown(), shown);
}

TEST_F(DesktopWindowRoomTest, PicturesAndAMovingOverlayShareOneFrameARefresh)
{
    if (!m_room)
        return;
    Room& room = *m_room;
    const size_t drawn = m_desktop->framesDrawn();
    const auto started = std::chrono::steady_clock::now();
    room.play();
    // A banner crossing the screen the whole time: a frame each refresh.
    UIView::animate(10, [&] { room.chat->setFrame(Rect(200, 500, 300, 24)); });
    loop().runUntil([] { return false; }, 1500ms);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    loop().cancelTimers(&room);
    const size_t refreshes = size_t(elapsed / kRefresh) + 1;
    EXPECT_GT(room.pictures, 0);
    EXPECT_LE(m_desktop->framesDrawn() - drawn, refreshes)
        << room.pictures << " pictures; more frames drawn than the display refreshed";
}

TEST_F(DesktopWindowRoomTest, PicturesWithChatDrawAFrameAPictureAndOneAnAnimationsStep)
{
    if (!m_room)
        return;
    Room& room = *m_room;
    const size_t drawn = m_desktop->framesDrawn();
    room.play();
    // A chat line slides up every 400 ms, 200 ms each.
    constexpr double kSlide = 0.2;
    int lines = 0;
    loop().addTimer(
        400ms,
        platform::sessionFree([&] {
            ++lines;
            room.chat->setText("viewer " + std::to_string(lines) + ": hello");
            const double y = lines % 2 ? 480 : 500;
            UIView::animate(kSlide, [&, y] { room.chat->setFrame(Rect(10, y, 300, 24)); });
        }),
        true, &lines);
    loop().runUntil([&] { return lines >= 5; }, 20s);
    loop().runUntil([] { return false; }, 400ms);
    loop().cancelTimers(&lines);
    loop().cancelTimers(&room);
    // Each slide's steps at the refresh rate, one for its start and one to
    // show it at rest.
    const size_t steps = size_t(std::ceil(kSlide * 1000 / double(kRefresh.count()))) + 2;
    const size_t bound = size_t(room.pictures) + size_t(lines) * steps;
    EXPECT_LE(m_desktop->framesDrawn() - drawn, bound) << room.pictures << " pictures, " << lines << " chat lines";
}

TEST_F(DesktopWindowRoomTest, AMarqueeCreepingAcrossIsDrawnAtItsOwnRateNotEveryRefresh)
{
    if (!m_room)
        return;
    Room& room = *m_room;
    // A room name too long for its pill runs across it: 150 points in 10 s,
    // at scale 1 a pixel every 67 ms, about the pictures' rate: it moves with
    // their frames and needs few of its own (two pixels each at most).
    constexpr double kSeconds = 10, kDistance = 150;
    UIView::animate(kSeconds, 0, AnimationOptionCurveLinear | AnimationOptionRepeat,
                    [&] { room.chat->setTransform(AffineTransform::translation(-kDistance, 0)); });
    loop().runUntil([] { return false; }, 100ms);
    const size_t drawn = m_desktop->framesDrawn();
    const auto started = std::chrono::steady_clock::now();
    room.play();
    loop().runUntil([] { return false; }, 2s);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    loop().cancelTimers(&room);
    // A frame for each picture and for every two pixels it moved, at most.
    const size_t steps = size_t(std::ceil(elapsed * kDistance / kSeconds / 2));
    const size_t bound = steps + size_t(room.pictures) + 2;
    const size_t frames = m_desktop->framesDrawn() - drawn;
    EXPECT_LE(frames, bound) << room.pictures << " pictures and " << steps << " steps of the marquee in " << elapsed
                             << " s";
    EXPECT_GT(frames, 0u);
}

// Changes posted every 4 ms for a second, faster than the display refreshes
// (a busy chat, a decoder's pictures), with the loop asleep between them:
// they share frames, at most one a refresh, not one each turn of the loop.
TEST_F(DesktopWindowTest, ChangesComingFasterThanTheRefreshShareItsFrames)
{
    open(1);
    if (HasFatalFailure())
        return;
    loop().runUntil([] { return false; }, 300ms);
    const size_t drawn = m_desktop->framesDrawn();
    int changes = 0;
    const auto started = std::chrono::steady_clock::now();
    loop().addTimer(
        4ms, platform::sessionFree([&] { m_screen->label->setText("change " + std::to_string(++changes)); }), true,
        &changes);
    loop().runUntil([] { return false; }, 1s);
    loop().cancelTimers(&changes);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const size_t refreshes = size_t(elapsed / kRefresh) + 1;
    const size_t frames = m_desktop->framesDrawn() - drawn;
    EXPECT_GT(frames, 0u);
    EXPECT_LE(frames, refreshes) << changes << " changes; more frames drawn than the display refreshed";
}

// A view nobody sees, animated for a second: hidden in the window, or in no
// window at all. Its steps wake no frame: the window looks once at the
// change that began it (the kit tells of a change of any view), and sends
// the screen nothing.
TEST_F(DesktopWindowTest, AnAnimationNobodySeesWakesNoFrame)
{
    auto hidden = make<UIView>(Rect(20, 600, 40, 40));
    hidden->setBackgroundColor(rgb(200, 0, 0));
    hidden->setHidden(true);
    m_screen->window->addSubview(hidden);
    auto unshown = make<UIView>(Rect(20, 600, 40, 40));
    unshown->setBackgroundColor(rgb(0, 200, 0));
    open(1);
    if (HasFatalFailure())
        return;
    loop().runUntil([] { return false; }, 300ms);
    for (UIView* view : {hidden.get(), unshown.get()}) {
        SCOPED_TRACE(view == hidden.get() ? "hidden" : "in no window");
        const size_t drawn = m_desktop->framesDrawn(), shown = m_desktop->framesShown();
        UIView::animate(1, [&] {
            view->setFrame(Rect(300, 20, 40, 40));
            view->setAlpha(0.2);
        });
        loop().runUntil([] { return false; }, 1200ms);
        EXPECT_EQ(UIView::runningAnimationCount(), 0u) << "the animation did not end in its second";
        EXPECT_LE(m_desktop->framesDrawn(), drawn + 1) << "frames drawn for the steps of an animation nobody sees";
        EXPECT_EQ(m_desktop->framesShown(), shown);
    }
}

// A view whose drawing lasts a given time of the loop's virtual clock: a
// busy machine's slow frame, whose drawing outlasts the animation it began
// in, with nothing left to the load.
class SlowlyDrawnView : public UIView {
public:
    using UIView::UIView;
    // The next drawing lasts `time` of the virtual clock.
    void drawFor(std::chrono::milliseconds time) { m_lasts = time; }
    // Whether that drawing has been made.
    bool drawn() const { return !m_lasts; }
    void drawRect(cairo_t* cr, Rect rect) override
    {
        UIView::drawRect(cr, rect);
        if (m_lasts)
            loop().advance(*std::exchange(m_lasts, std::nullopt));
    }

private:
    std::optional<std::chrono::milliseconds> m_lasts;
};

// The window's own check of what it shows: a frame drawn while an animation
// still moved is a step of it, even when the animation has ended by the time
// the frame is sent (the drawing outlasted it). Such a step is "moving", not
// a difference from the tree at rest; the frame the window then draws at
// rest is held, and it is whole.
TEST_F(DesktopWindowTest, AFrameWhoseAnimationEndsWhileItIsDrawnIsAStepNotAStaleFrame)
{
    auto box = make<SlowlyDrawnView>(Rect(20, 600, 40, 40));
    box->setBackgroundColor(rgb(200, 0, 0));
    m_screen->window->addSubview(box);
    open(1);
    if (HasFatalFailure())
        return;
    loop().runUntil([] { return false; }, 300ms);
    ASSERT_EQ(m_desktop->shownAgainstWholeDrawing(), "whole");
    // From here the slide moves only with the virtual clock: the frame begins
    // halfway through it, and its drawing lasts until just past its end.
    loop().useVirtualClock(true);
    constexpr auto kSlide = 1000ms;
    UIView::animate(std::chrono::duration<double>(kSlide).count(), [&] { box->setFrame(Rect(300, 600, 40, 40)); });
    loop().advance(kSlide / 2);
    ASSERT_GT(UIView::runningAnimationCount(), 0u) << "the slide ended before the frame began";
    box->setNeedsDisplay();
    box->drawFor(kSlide / 2 + 20ms);
    const std::string verdict = m_desktop->shownAgainstWholeDrawing();
    ASSERT_TRUE(box->drawn()) << "the frame did not draw the box";
    ASSERT_EQ(UIView::runningAnimationCount(), 0u) << "the frame's drawing did not outlast the slide";
    EXPECT_EQ(verdict, "moving");
    loop().useVirtualClock(false);
    // At rest the window draws the box where it ended, and that is held.
    std::string rest;
    EXPECT_TRUE(waitFor([&] { return (rest = m_desktop->shownAgainstWholeDrawing()) != "moving"; })) << rest;
    EXPECT_EQ(rest, "whole");
}

// The desktop says the window was exposed again (un-minimised, uncovered)
// while nothing in it changes: it is sent one whole frame at once, not left
// as the desktop found it until something else changes.
TEST_F(DesktopWindowTest, AnIdleWindowExposedAgainIsSentOneWholeFrame)
{
    open(1);
    if (HasFatalFailure())
        return;
    loop().runUntil([] { return false; }, 300ms);
    const size_t shown = m_desktop->framesShown();
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_EXPOSED;
    event.window.windowID = 0;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    EXPECT_TRUE(waitFor([&] { return m_desktop->framesShown() > shown; })) << "the exposed window was not drawn";
    EXPECT_TRUE(m_desktop->isOnScreen()) << "the frame sent was not the whole window";
    loop().runUntil([] { return false; }, 300ms);
    EXPECT_EQ(m_desktop->framesShown(), shown + 1);
}

TEST_F(DesktopWindowTest, FocusAndMinimisingPostTheApplicationsStateChanges)
{
    open(1);
    if (HasFatalFailure())
        return;
    auto& app = UIApplication::sharedApplication();
    app.becomeActive();
    std::vector<std::string> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver({}, this, [&](const platform::Notification& n) {
        if (n.name.rfind("UIApplication", 0) == 0)
            posted.push_back(n.name);
    });
    // What the desktop says of the window, as SDL hands it on.
    const auto desktopSays = [&](Uint8 what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = what;
        event.window.windowID = 0;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    };
    struct Case {
        const char* what;
        Uint8 event;
        ApplicationState state;
        std::vector<std::string> notifications;
    };
    const Case cases[] = {
        {"focus lost", SDL_WINDOWEVENT_FOCUS_LOST, ApplicationState::Inactive,
         {"UIApplicationWillResignActiveNotification"}},
        {"focus back", SDL_WINDOWEVENT_FOCUS_GAINED, ApplicationState::Active,
         {"UIApplicationDidBecomeActiveNotification"}},
        {"minimised", SDL_WINDOWEVENT_MINIMIZED, ApplicationState::Background,
         {"UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification"}},
        {"focus on the restored window", SDL_WINDOWEVENT_FOCUS_GAINED, ApplicationState::Active,
         {"UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        posted.clear();
        desktopSays(c.event);
        EXPECT_TRUE(waitFor([&] { return app.applicationState() == c.state && posted.size() >= c.notifications.size(); }));
        EXPECT_EQ(posted, c.notifications);
    }
    center.removeObserver(token);
}

TEST_F(DesktopWindowTest, EscapeGoesBackAScreenOrClosesAPresentedOne)
{
    auto first = std::make_shared<UIViewController>();
    auto nav = std::make_shared<UINavigationController>(first);
    m_screen->window->setRootViewController(nav);
    open(1);
    if (HasFatalFailure())
        return;
    const auto escape = [&] {
        ASSERT_EQ(XvfbServer::run("xdotool windowfocus --sync " + id() + " key Escape"), 0);
    };
    nav->pushViewController(std::make_shared<UIViewController>(), false);
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    escape();
    EXPECT_TRUE(waitFor([&] { return nav->viewControllers().size() == 1; })) << "the pushed screen stayed";
    nav->presentViewController(std::make_shared<UIViewController>(), false);
    ASSERT_TRUE(nav->presentedViewController());
    escape();
    EXPECT_TRUE(waitFor([&] { return nav->presentedViewController() == nullptr; })) << "the presented screen stayed";
    // Nothing to go back to: the first screen stays.
    escape();
    EXPECT_FALSE(loop().runUntil([] { return false; }, 300ms));
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), first.get());
}

TEST_F(DesktopWindowTest, EditingKeysMoveTheInsertionPointAndTabMovesTheFocus)
{
    auto second = make<UITextField>(Rect(40, 240, 295, 40));
    auto notes = make<UITextView>(Rect(20, 560, 335, 90));
    m_screen->window->addSubview(second);
    m_screen->window->addSubview(notes);
    open(1);
    if (HasFatalFailure())
        return;
    UITextField* field = m_screen->field.get();
    struct Case {
        UIView* focused;
        const char* text;  // of the focused input, the insertion point at its end
        const char* keys;  // xdotool's names
        // After the keys an X is typed: it shows where the point and the
        // focus went. The texts of the field, the second field, the notes.
        const char* field;
        const char* second;
        const char* notes;
    };
    const Case cases[] = {
        {field, "abcd", "Left Left BackSpace", "aXcd", "", ""},
        {field, "abcd", "Home Delete", "Xbcd", "", ""},
        {field, "abcd", "Home Right End Left", "abcXd", "", ""},
        {field, "abcd", "Left Delete", "abcX", "", ""},
        // Tab in reading order: the second field (above), the field, the
        // notes (below), and round again.
        {field, "ab", "Tab", "ab", "", "X"},
        {field, "ab", "shift+Tab", "ab", "X", ""},
        {second.get(), "ab", "shift+Tab", "", "ab", "X"},
        {notes.get(), "abcde\nab", "Up", "", "", "abXcde\nab"},
        {notes.get(), "abcde\nab", "Up Down Home", "", "", "abcde\nXab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        field->setText("");
        second->setText("");
        notes->setText("");
        if (auto* f = dynamic_cast<UITextField*>(c.focused))
            f->setText(c.text);
        else
            notes->setText(c.text);
        ASSERT_TRUE(c.focused->becomeFirstResponder());
        ASSERT_EQ(XvfbServer::run("xdotool windowfocus --sync " + id() + " key --delay 5 " + c.keys +
                                  " && xdotool type --delay 5 X"),
                  0);
        EXPECT_TRUE(waitFor([&] {
            return (field->text() + second->text() + notes->text()).find('X') != std::string::npos;
        })) << "the X typed last never arrived";
        EXPECT_EQ(field->text(), c.field);
        EXPECT_EQ(second->text(), c.second);
        EXPECT_EQ(notes->text(), c.notes);
    }
}

// Headless: what the canvas reports as changed.
// A desktop that cannot be reached (here a display no server has) is an
// error: SDL would otherwise fall back to its off-screen driver and the
// program would run a window nobody sees.
TEST(DesktopWindowOpen, AnUnreachableDesktopIsAnErrorNotAnUnseenWindow)
{
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        ::unsetenv(name);
    }
    ::setenv("DISPLAY", ":65000", 1);
    loop().bindToCurrentThread();
    setMainScreenBounds(Rect(0, 0, 375, 667));
    std::string error;
    auto window = DesktopWindow::open(1, "velmora unreachable desktop test", error);
    const bool opened = window != nullptr;
    window.reset();
    for (const auto& s : saved) {
        if (s.value)
            ::setenv(s.name, s.value->c_str(), 1);
        else
            ::unsetenv(s.name);
    }
    EXPECT_FALSE(opened);
    EXPECT_NE(error.find("no desktop to show a window on"), std::string::npos) << error;
}

TEST(DesktopCanvas, ReportsTheWholeFrameFirstThenOnlyTheChangedBands)
{
    platform::MainLoop::main().bindToCurrentThread();
    auto window = make<UIWindow>(Rect(0, 0, 100, 200));
    window->setBackgroundColor(whiteColor());
    auto box = make<UIView>(Rect(10, 50, 20, 10));
    box->setBackgroundColor(redColor());
    window->addSubview(box);
    DesktopCanvas canvas(Size{100, 200}, 2);
    using Area = DesktopCanvas::Area;
    EXPECT_EQ(canvas.draw({window.get()}), (std::vector<Area>{{0, 0, 200, 400}}));
    EXPECT_TRUE(canvas.draw({window.get()}).empty());
    // The box moves right by 10 points: its old and new places, in pixels.
    box->setFrame(Rect(20, 50, 20, 10));
    EXPECT_EQ(canvas.draw({window.get()}), (std::vector<Area>{{20, 100, 60, 12}, {20, 112, 60, 8}}));
    // The pixels are the window's at twice the size: red inside the box.
    const auto pixelAt = [&](int x, int y) {
        return *reinterpret_cast<const uint32_t*>(canvas.pixels() + y * canvas.stride() + x * 4);
    };
    EXPECT_EQ(pixelAt(41, 101), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(39, 101), 0xFFFFFFFFu);
    canvas.invalidate();
    EXPECT_EQ(canvas.draw({window.get()}).size(), 1U);
}
