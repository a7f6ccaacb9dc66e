/*
 * Follows the keyboard, the application's state and its windows as other code gets to know of
 * them. The keyboard tests move the first responder and compare the lines a KeyboardLog writes
 * from the callbacks it gets. The window tests pass key status between windows and render them, to
 * show that drawing order goes by window level and not by which window is key.
 */
#include "KitFixture.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/KeyboardObserver.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIWindow.h"

#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;

namespace {

// Writes each callback as one line holding its kind, frame, duration and curve, so a single
// comparison checks the order and every value.
struct KeyboardLog : KeyboardObserver {
    std::vector<std::string> heard;
    // Frame values are cut to whole points and the duration, given in seconds, is written in
    // milliseconds: 0.25 becomes "250ms".
    void note(const char* what, Rect frame, double duration, int curve)
    {
        heard.push_back(std::string(what) + " " + std::to_string(int(frame.x())) + "," + std::to_string(int(frame.y()))
                        + "," + std::to_string(int(frame.width())) + "," + std::to_string(int(frame.height())) + " "
                        + std::to_string(int(duration * 1000)) + "ms curve " + std::to_string(curve));
    }
    // This is the callback a kWillShow notification arrives at, hence the "will show" in its line.
    void keyboardWillZovu(Rect f, double d, int c) override { note("will show", f, d, c); }
    void keyboardDidZovu(Rect f, double d, int c) override { note("did show", f, d, c); }
    void keyboardWillHide(Rect f, double d, int c) override { note("will hide", f, d, c); }
    void keyboardDidHide(Rect f, double d, int c) override { note("did hide", f, d, c); }
};

} // namespace

TEST_F(KitTest, KeyboardNotificationsCarryItsFrameDurationAndCurveToObservers)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto field = make<UITextField>(Rect(10, 10, 200, 30));
    window->addSubview(field);
    KeyboardLog log;
    log.observeKeyboard();
    // Registering twice must not double the calls: each line is expected just once below.
    log.observeKeyboard(); // once is enough

    UIEvents::tapView(*field);
    field->resignFirstResponder();
    // 216 points high across the 375-point screen; it leaves below the bottom edge.
    EXPECT_EQ(log.heard, (std::vector<std::string>{"will show 0,451,375,216 250ms curve 7",
                                                    "did show 0,451,375,216 250ms curve 7",
                                                    "will hide 0,667,375,216 250ms curve 7",
                                                    "did hide 0,667,375,216 250ms curve 7"}));
    log.heard.clear();
    log.unObserveKeyboard();
    UIEvents::tapView(*field);
    EXPECT_TRUE(log.heard.empty());
    // Puts the keyboard away while the log is not listening; after observing again, the hiding
    // would add lines of its own.
    field->resignFirstResponder();

    // A notification without the keyboard's entries gives an empty frame, no crash.
    log.observeKeyboard();
    // The frame entry is text and not a frame, and the duration and curve entries are absent; each
    // falls back to zero and the callback still comes.
    platform::NotificationCenter::defaultCenter().post(KeyboardObserver::kWillShow, {}, {{"UIKeyboardFrameEndUserInfoKey", "x"}});
    EXPECT_EQ(log.heard, (std::vector<std::string>{"will show 0,0,0,0 0ms curve 0"}));
}

TEST_F(KitTest, ApplicationStateIsPostedForObservers)
{
    // The vector's address also serves as the observer, which ties the four registrations together
    // for removal.
    std::vector<std::string> seen;
    auto& centre = platform::NotificationCenter::defaultCenter();
    for (const char* name : {"UIApplicationWillResignActiveNotification", "UIApplicationDidEnterBackgroundNotification",
                             "UIApplicationWillEnterForegroundNotification", "UIApplicationDidBecomeActiveNotification"})
        centre.addObserver(name, &seen, [&](const platform::Notification& n) { seen.push_back(n.name); });
    auto& app = UIApplication::sharedApplication();
    app.becomeActive();
    app.enterBackground(); // resigns first
    // Posts only the foreground notification; becoming active again takes the separate call that
    // follows.
    app.enterForeground();
    app.becomeActive();
    // The callbacks hold seen by reference, so they have to go before it does.
    centre.removeObserver(&seen);
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "UIApplicationDidBecomeActiveNotification", "UIApplicationWillResignActiveNotification",
                        "UIApplicationDidEnterBackgroundNotification", "UIApplicationWillEnterForegroundNotification",
                        "UIApplicationDidBecomeActiveNotification"}));
}

TEST_F(KitTest, ASecondWindowBecomesKeyAndGivesItBack)
{
    auto& app = UIApplication::sharedApplication();
    auto main = make<UIWindow>();
    main->makeKeyAndVisible();
    auto second = make<UIWindow>();
    second->makeKeyAndVisible();
    EXPECT_EQ(app.keyWindow(), second.get());
    EXPECT_FALSE(main->isKeyWindow());
    // Hiding is enough to lose key status, though the window still exists; the visible one before
    // it takes over.
    second->setHidden(true);
    EXPECT_EQ(app.keyWindow(), main.get()) << "hidden, it gives the key back";
    second->makeKeyAndVisible();
    EXPECT_EQ(app.keyWindow(), second.get());
    // Drops the test's reference, which must be the last one: were the window kept alive
    // elsewhere, it would stay key and the next line would fail.
    second.reset();
    EXPECT_EQ(app.keyWindow(), main.get()) << "gone, it gives the key back";
}

TEST_F(KitTest, AlertLevelWindowsAreDrawnOverTheKeyWindow)
{
    auto main = make<UIWindow>();
    main->setBackgroundColor(whiteColor());
    main->makeKeyAndVisible();
    auto alert = make<UIWindow>();
    alert->setWindowLevel(UIWindowLevelAlert);
    // A fully clear background lets the key window show wherever the panel does not cover it.
    alert->setBackgroundColor(withAlpha(blackColor(), 0));
    auto panel = make<UIView>(Rect(100, 300, 175, 60));
    panel->setBackgroundColor(redColor());
    alert->addSubview(panel);
    alert->makeKeyAndVisible();
    // Makes the lower window key again while the alert stays visible, so what is drawn on top can
    // only come from the window level.
    main->makeKeyWindow();

    auto image = renderImage(*main);
    // The point lies inside the panel, which covers 100 to 275 across and 300 to 360 down. Red and
    // white both have 255 in the red channel, so it is the green one that tells panel from window.
    EXPECT_EQ(image.pixel(180, 330).r, 255);
    EXPECT_EQ(image.pixel(180, 330).g, 0) << "the alert's panel over the key window";
    EXPECT_EQ(image.pixel(20, 20).g, 255) << "the key window where the alert is clear";
    ASSERT_TRUE(renderPng(*main, kit_test::snapshotPath("alert-over-key-window.png")));
    // A hidden alert window is not seen; nor does a window show what lies below it.
    alert->setHidden(true);
    EXPECT_EQ(renderImage(*main).pixel(180, 330).g, 255);
    alert->setHidden(false);
    // Transparent here, though the white window lies below: rendering the alert window takes in
    // nothing under it.
    EXPECT_EQ(renderImage(*alert).pixel(20, 20).a, 0);
}
