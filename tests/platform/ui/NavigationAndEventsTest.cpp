/*
 * Drives screens in a window the way a user would: controllers are pushed, presented or switched,
 * touches are sent through UIEvents, and advance moves the clock through the slides and fades. The
 * tests then look at the view tree, the controllers' links to each other and the appearance calls
 * the screens recorded. FadeScreen is the shared test screen; it notes its appearance calls in
 * order and has a button whose effect shows in its label. Logs are often cleared after the setup,
 * so that what is compared belongs to the step under test.
 */
#include "KitFixture.h"

#include "platform/UserSession.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;

namespace {

// A screen with a status label and a button that fades the label out and
// changes its text when the fade ends.
class FadeScreen : public UIViewController {
public:
    // The tree dump prints this name, which is how a test finds the screen in it.
    std::string className() const override { return "FadeScreen"; }
    // Builds the label and the button, so both members are null until the view has been loaded.
    // Tests touch them only after the screen has been put in a window.
    void viewDidLoad() override
    {
        label = make<UILabel>(Rect(20, 100, 200, 30));
        label->setText("ready");
        view().addSubview(label);
        button = make<UIButton>(Rect(20, 200, 120, 44));
        button->setTitle("Go", ControlStateNormal);
        button->setTag(7);
        button->addTarget(this, [this](UIControl&) {
            ++taps;
            // The text changes in the completion, not in the block, so it tells whether the fade
            // ran out ("done") or was cut short ("stopped").
            UIView::animate(0.3, [this] { label->setAlpha(0.2); }, [this](bool finished) {
                label->setText(finished ? "done" : "stopped");
            });
        }, ControlEventTouchUpInside);
        view().addSubview(button);
    }
    void viewWillAppear(bool) override { events.push_back("willAppear"); }
    void viewDidAppear(bool) override { events.push_back("didAppear"); }
    void viewWillDisappear(bool) override { events.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { events.push_back("didDisappear"); }

    std::shared_ptr<UILabel> label;
    std::shared_ptr<UIButton> button;
    int taps = 0;
    // Appearance calls in the order they came; the animated flag is not kept.
    std::vector<std::string> events;
};

} // namespace

// Follows one screen from an animated push, through a tap found by hit-testing, to the end of the
// fade that the tap starts.
TEST_F(KitTest, PushedScreenButtonTappedThroughHitTestingRunsItsAnimationOnTheClock)
{
    auto window = make<UIWindow>();
    auto home = make<UIViewController>();
    home->setTitle("Home");
    auto nav = make<UINavigationController>(home);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    EXPECT_EQ(UIApplication::sharedApplication().keyWindow(), window.get());

    auto screen = make<FadeScreen>();
    screen->setTitle("Fade");
    nav->pushViewController(screen, true);
    // Mid-push both screens are in the tree; the new one slides in from the right.
    advance(100);
    // The window is 375 points wide, so a value strictly between 0 and 375 means that the slide is
    // under way.
    EXPECT_GT(screen->view().presentationFrame().x(), 0);
    EXPECT_LT(screen->view().presentationFrame().x(), 375);
    EXPECT_TRUE(home->view().superview());
    // 400 ms after the push the slide has ended, and the checks below rely on that.
    advance(300);
    EXPECT_EQ(screen->view().presentationFrame().x(), 0);
    EXPECT_FALSE(home->view().superview()) << "the covered screen leaves once the push is done";
    EXPECT_EQ(screen->events, (std::vector<std::string>{"willAppear", "didAppear"}));
    EXPECT_EQ(window->topViewController(), screen.get());

    const std::string before = dumpTree(*window);
    EXPECT_NE(before.find("FadeScreen"), std::string::npos) << before;
    EXPECT_NE(before.find("UILabel frame=(20,100,200,30) text=\"ready\""), std::string::npos) << before;

    // The point is found by hit-testing the window: the button's title label
    // belongs to the button, so the button is what is tapped.
    Point centre = screen->button->convertPointTo(Point{60, 22}, nullptr);
    EXPECT_EQ(window->hitTest(centre), screen->button.get());
    UIView* hit = UIEvents::tap(*window, centre);
    EXPECT_EQ(hit, screen->button.get());
    EXPECT_EQ(screen->taps, 1);
    // The model value changes at once, the presentation value over time.
    EXPECT_DOUBLE_EQ(screen->label->alpha(), 0.2);
    // Read before any advance: the fade has begun but no time has passed.
    EXPECT_DOUBLE_EQ(screen->label->presentationAlpha(), 1);
    // Half of the 0.3 s fade, so alpha is between its two ends and the completion has not yet
    // changed the text.
    advance(150);
    EXPECT_GT(screen->label->presentationAlpha(), 0.2);
    EXPECT_LT(screen->label->presentationAlpha(), 1);
    EXPECT_EQ(screen->label->text(), "ready");
    advance(250); // 0.4 s after the tap
    EXPECT_EQ(screen->label->text(), "done");
    EXPECT_EQ(UIView::runningAnimationCount(), 0u);

    const std::string after = dumpTree(*window);
    EXPECT_NE(before, after);
    // The dump gives the model's alpha between frame and text. The label's line in the earlier
    // dump had none, when alpha was still 1.
    EXPECT_NE(after.find("UILabel frame=(20,100,200,30) alpha=0.2 text=\"done\""), std::string::npos) << after;
}

// Puts a cover over a button and changes one property of the cover at a time, to see which of them
// let a touch through.
TEST_F(KitTest, HitTestingSkipsHiddenFadedAndNonInteractiveViewsAndCoveredButtons)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto button = make<UIButton>(Rect(10, 10, 100, 100));
    int taps = 0;
    button->addTarget(nullptr, [&](UIControl&) { ++taps; }, ControlEventTouchUpInside);
    window->addSubview(button);
    auto cover = make<UIView>(Rect(0, 0, 200, 200));
    // Added after the button, so it lies in front of it, and its 200 by 200 points cover the whole
    // button.
    window->addSubview(cover);

    struct Case {
        const char* what;
        bool hidden;
        // The faded case uses 0.005 and not 0: a view counts as gone for touches slightly before
        // it is fully transparent.
        double alpha;
        bool interactive;
        bool buttonTapped;
    } cases[] = {
        {"a plain cover takes the touch", false, 1, true, false},
        {"a hidden cover lets it through", true, 1, true, true},
        {"a cover faded to nothing lets it through", false, 0.005, true, true},
        {"a non-interactive cover lets it through", false, 1, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cover->setHidden(c.hidden);
        cover->setAlpha(c.alpha);
        cover->setUserInteractionEnabled(c.interactive);
        taps = 0;
        // The tap is aimed at the button but still goes through hit-testing, so a cover that takes
        // touches gets it instead.
        UIEvents::tapView(*button);
        EXPECT_EQ(taps, c.buttonTapped ? 1 : 0);
    }
    // A touch that ends far outside the button is not a tap of it.
    cover->removeFromSuperview();
    taps = 0;
    // Starts inside the button and ends beyond its 110 point edge, so the release is not a touch
    // up inside.
    UIEvents::pan(*window, Point{60, 60}, Point{300, 400});
    EXPECT_EQ(taps, 0);
    // A disabled button takes no taps.
    button->setEnabled(false);
    UIEvents::tapView(*button);
    EXPECT_EQ(taps, 0);
}

// Sets a tap recogniser on a panel against a button inside the panel, then tries the double tap
// and the pan.
TEST_F(KitTest, TapRecognisersFireButLeaveTheirControlsTaps)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto panel = make<UIView>(Rect(0, 0, 300, 300));
    window->addSubview(panel);
    int panelTaps = 0, buttonTaps = 0;
    auto tap = make<UITapGestureRecognizer>([&](UIGestureRecognizer& g) {
        EXPECT_EQ(g.state(), GestureState::Recognized);
        ++panelTaps;
    });
    panel->addGestureRecognizer(tap);
    auto button = make<UIButton>(Rect(100, 100, 50, 50));
    button->addTarget(nullptr, [&](UIControl&) { ++buttonTaps; }, ControlEventTouchUpInside);
    panel->addSubview(button);

    // (20,20) is on the panel but outside the button, which begins at (100,100).
    UIEvents::tap(*window, Point{20, 20});
    EXPECT_EQ(panelTaps, 1);
    UIEvents::tapView(*button);
    EXPECT_EQ(buttonTaps, 1);
    EXPECT_EQ(panelTaps, 1) << "the button keeps its own tap";

    // A double-tap recogniser needs two taps.
    tap->setNumberOfTapsRequired(2);
    UIEvents::tap(*window, Point{20, 20});
    EXPECT_EQ(panelTaps, 1);
    // Two points across and one down from the first tap, which must still count as the second tap
    // of the pair.
    UIEvents::tap(*window, Point{22, 21});
    EXPECT_EQ(panelTaps, 2);

    // A pan is no tap; a pan recogniser reports its translation.
    tap->setNumberOfTapsRequired(1);
    Point translation;
    std::vector<GestureState> states;
    panel->addGestureRecognizer(make<UIPanGestureRecognizer>([&](UIGestureRecognizer& g) {
        states.push_back(g.state());
        // The cast holds because this handler is given to a pan recogniser alone.
        translation = static_cast<UIPanGestureRecognizer&>(g).translationInView(nullptr);
    }));
    UIEvents::pan(*window, Point{20, 20}, Point{120, 50}, 5);
    // The tap recogniser is back to needing a single tap, so an unchanged count shows that the
    // moving touch was not taken for one.
    EXPECT_EQ(panelTaps, 2);
    // Began and Ended must be separate reports, and front and back need a list that is not empty.
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states.front(), GestureState::Began);
    EXPECT_EQ(states.back(), GestureState::Ended);
    // The whole way from (20,20) to (120,50), not the last step of it.
    EXPECT_EQ(translation, (Point{100, 30}));
}

// Goes from three screens back to the first in a single animated pop.
TEST_F(KitTest, NavigationStackPopsAndTellsAppearance)
{
    auto window = make<UIWindow>();
    auto first = make<FadeScreen>();
    auto nav = make<UINavigationController>(first);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto second = make<FadeScreen>();
    auto third = make<FadeScreen>();
    nav->pushViewController(second, false);
    nav->pushViewController(third, false);
    EXPECT_EQ(nav->viewControllers().size(), 3u);
    EXPECT_EQ(third->navigationController(), nav.get());
    // Drops what the first screen heard while it was shown and then covered, so that only the pop
    // is left to compare.
    first->events.clear();

    nav->popToRootViewController(true);
    advance(400);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(nav->topViewController(), first.get());
    EXPECT_TRUE(first->view().window());
    EXPECT_FALSE(third->view().superview());
    EXPECT_FALSE(third->parentViewController());
    // One pair of calls although two screens were popped: the root appears once and not once for
    // each level.
    EXPECT_EQ(first->events, (std::vector<std::string>{"willAppear", "didAppear"}));
    // The root screen is never popped.
    EXPECT_FALSE(nav->popViewController(false));
}

// A screen that stays through a log-out (a tab's) hears nothing the last
// user's session asked for: what it bound then does nothing at its time,
// while its own button still works and what it binds in the next session
// runs.
TEST_F(KitTest, AScreenThatStaysThroughALogOutHearsNothingOfTheLastSession)
{
    auto window = make<UIWindow>();
    auto screen = make<FadeScreen>();
    auto nav = make<UINavigationController>(screen);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    // Bound before the session ends, which ties the callback to that session. The lambda holds a
    // plain reference, so it does not itself keep the screen alive.
    loop().postDelayed(std::chrono::milliseconds(500),
                       screen->bind([&screen = *screen] { screen.label->setText("the last user's"); }));
    platform::UserSession::end();
    // Goes past the 500 ms at which the callback was due, so an unchanged text means that it was
    // dropped and not merely late.
    advance(1000);
    EXPECT_EQ(screen->label->text(), "ready");
    // This handler was added with addTarget and not through bind, so the end of the session does
    // not silence it.
    UIEvents::tapView(*screen->button);
    EXPECT_EQ(screen->taps, 1);
    loop().postDelayed(std::chrono::milliseconds(500),
                       screen->bind([&screen = *screen] { screen.label->setText("the next user's"); }));
    // The tap's fade writes "done" after 300 ms and the bound callback comes at 500 ms, so the
    // callback has the last word on the label.
    advance(1000);
    EXPECT_EQ(screen->label->text(), "the next user's");
}

// A navigation taken away while a screen slides in (its window closed, the
// stack dropped) is gone when the slide ends: the slide's end touches nothing
// of it.
TEST_F(KitTest, ANavigationFreedWhileAScreenSlidesInIsNotTouchedWhenTheSlideEnds)
{
    auto window = make<UIWindow>();
    auto home = make<FadeScreen>();
    auto nav = make<UINavigationController>(home);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto screen = make<FadeScreen>();
    nav->pushViewController(screen, true);
    // Stops inside the slide, so that its end is still to come when the navigation is released.
    advance(100);
    window->setRootViewController(nullptr);
    // A weak pointer can tell when the navigation is gone without keeping it alive.
    std::weak_ptr<UINavigationController> gone = nav;
    nav.reset();
    // Makes sure that neither the window nor the running slide still owns the navigation;
    // otherwise the rest of the test would prove nothing.
    ASSERT_TRUE(gone.expired());
    // Takes the clock past the time at which the slide would have ended. The test still holds the
    // screen, so its events can be read afterwards.
    advance(400);
    // Its window let it go mid-slide, so it never appeared.
    EXPECT_EQ(std::count(screen->events.begin(), screen->events.end(), "didAppear"), 0);
}

// Presents a navigation over the root, tries a second presentation meanwhile, and dismisses from
// the screen inside.
TEST_F(KitTest, PresentationCoversTheWindowAndDismissalRunsItsCompletion)
{
    auto window = make<UIWindow>();
    auto root = make<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto room = make<FadeScreen>();
    auto roomNav = make<UINavigationController>(room);
    bool presented = false;
    root->presentViewController(roomNav, true, [&] { presented = true; });
    EXPECT_EQ(root->presentedViewController(), roomNav.get());
    // The inner screen was not presented itself; it finds the presenter through the navigation
    // that holds it.
    EXPECT_EQ(room->presentingViewController(), root.get());
    advance(150);
    EXPECT_FALSE(presented);
    // Part of the way through, the presented view is still below the top of the window, and the
    // completion has not run.
    EXPECT_GT(roomNav->view().presentationFrame().y(), 0);
    // 350 ms in all, by which time the presentation is over and its completion has run.
    advance(200);
    EXPECT_TRUE(presented);
    EXPECT_EQ(window->topViewController(), room.get());

    // A second presentation while one is up is refused.
    root->presentViewController(make<UIViewController>(), false);
    EXPECT_EQ(root->presentedViewController(), roomNav.get());

    // The screen inside the presented navigation dismisses the whole flow.
    bool dismissed = false;
    room->dismissViewController(false, [&] { dismissed = true; });
    // No advance comes between the call and this check: without animation the completion runs
    // before dismissViewController returns.
    EXPECT_TRUE(dismissed);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(roomNav->view().superview());
    EXPECT_EQ(window->topViewController(), root.get());
}

TEST_F(KitTest, TabBarTapSelectsItsScreen)
{
    auto window = make<UIWindow>();
    auto tabs = make<UITabBarController>();
    auto a = make<UIViewController>();
    a->setTitle("A");
    auto b = make<UIViewController>();
    b->setTitle("B");
    tabs->setViewControllers({make<UINavigationController>(a), make<UINavigationController>(b)});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(window->topViewController(), a.get());

    UITabBar& bar = tabs->tabBar();
    UIView* second = nullptr;
    for (auto& v : bar.subviews())
        if (v->className() == "UITabBarButton" && v->frame().x() > 100)
            second = v.get();
    ASSERT_TRUE(second);
    UIEvents::tapView(*second);
    EXPECT_EQ(tabs->selectedIndex(), 1u);
    EXPECT_EQ(window->topViewController(), b.get());
    EXPECT_NE(dumpTree(*window).find("UITabBarButton frame=(187.5,0,187.5,49) title=\"B\" selected"),
              std::string::npos)
        << dumpTree(*window);

    // A pushed screen that asks for it hides the bar.
    auto pushed = make<UIViewController>();
    pushed->setHidesBottomBarWhenPushed(true);
    // The cast relies on each tab having been made as a navigation controller above.
    static_cast<UINavigationController*>(tabs->selectedViewController())->pushViewController(pushed, false);
    EXPECT_TRUE(bar.isHidden());
}

// Checks both screens' own logs for a switch outside a window, a real switch and a selection that
// changes nothing.
TEST_F(KitTest, TabSwitchTellsBothScreensOnceAndInOrder)
{
    auto window = make<UIWindow>();
    auto tabs = make<UITabBarController>();
    auto a = make<FadeScreen>();
    auto b = make<FadeScreen>();
    tabs->setViewControllers({make<UINavigationController>(a), make<UINavigationController>(b)});
    // Out of a window nobody sees a switch.
    tabs->setSelectedIndex(1);
    tabs->setSelectedIndex(0);
    EXPECT_TRUE(a->events.empty());
    EXPECT_TRUE(b->events.empty());

    window->setRootViewController(tabs);
    window->makeKeyAndVisible();

    // Only the first screen's log is cleared. The second must hold exactly its two calls after the
    // switch, which also shows that it heard nothing when the window came up.
    a->events.clear();
    tabs->setSelectedIndex(1);
    EXPECT_EQ(a->events, (std::vector<std::string>{"willDisappear", "didDisappear"}));
    EXPECT_EQ(b->events, (std::vector<std::string>{"willAppear", "didAppear"}));
    // The views are moved too: the chosen tab's view is in the window and the other one has left
    // it.
    EXPECT_TRUE(b->view().window());
    EXPECT_FALSE(a->view().window());
    // Selecting the shown tab again tells nobody.
    a->events.clear();
    b->events.clear();
    tabs->setSelectedIndex(1);
    EXPECT_TRUE(a->events.empty());
    EXPECT_TRUE(b->events.empty());

}

// Compares the order between the two screens, which separate logs as in the test before cannot
// show.
TEST_F(KitTest, TabSwitchInterleavesTheTwoScreensLikeANavigationPop)
{
    // One log across both screens: the leaving screen hears "will" first and
    // the appearing one "did" last.
    std::vector<std::string> log;
    class Logged : public UIViewController {
    public:
        // Keeps a reference to the test's log. The log is declared before the controllers are
        // made, so it is still there when they are destroyed.
        Logged(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}
        void viewWillAppear(bool) override { m_log.push_back(m_name + " willAppear"); }
        void viewDidAppear(bool) override { m_log.push_back(m_name + " didAppear"); }
        void viewWillDisappear(bool) override { m_log.push_back(m_name + " willDisappear"); }
        void viewDidDisappear(bool) override { m_log.push_back(m_name + " didDisappear"); }

    private:
        std::vector<std::string>& m_log;
        std::string m_name;
    };
    auto window = make<UIWindow>();
    auto tabs = make<UITabBarController>();
    tabs->setViewControllers({make<Logged>(log, "a"), make<Logged>(log, "b")});
    window->setRootViewController(tabs);
    // Drops the calls that showing the first tab caused.
    log.clear();
    tabs->setSelectedIndex(1);
    // The "will" calls of both screens come before either "did" call, and within each pair the
    // leaving screen is first.
    EXPECT_EQ(log, (std::vector<std::string>{"a willDisappear", "b willAppear", "a didDisappear", "b didAppear"}));
}
