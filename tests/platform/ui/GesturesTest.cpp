/*
 * Plays synthetic touches into a window and checks who ends up with them: the navigation
 * controller's edge swipe, a table's scrolling, competing recognisers, or the touch overrides of
 * views and screens. Each test builds its own window and views, sends touches in window
 * coordinates, and then reads a stack size, a scroll offset, or what callbacks logged. Time moves
 * on through the fixture's advance(), which the long press and the end of a swipe depend on, so
 * the order of touches and advances is part of each test.
 */
#include "KitFixture.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITouchSequence.h"
#include "platform/ui/UIWindow.h"

#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;

namespace {

// A pushed screen holding a full-size table of 50 rows of 44 points.
class TableScreen : public UIViewController, public UITableViewDataSource {
public:
    // The table exists only once the view has loaded, so `table` is null before the screen is
    // shown.
    void viewDidLoad() override
    {
        table = make<UITableView>(view().bounds());
        table->setDataSource(this);
        view().addSubview(table);
        table->reloadData();
    }
    // 50 rows of 44 points make 2,200 points of content, which leaves room for the 200-point
    // drags.
    size_t numberOfRows(UITableView&, size_t) override { return 50; }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& t, IndexPath) override
    {
        auto cell = t.dequeueReusableCell("row");
        return cell ? cell : make<UITableViewCell>("row");
    }
    std::shared_ptr<UITableView> table;
};

} // namespace

TEST_F(KitTest, SwipeBackStartsOnlyAtTheLeftEdgeAndLeavesVerticalDragsToTheContent)
{
    struct Case {
        const char* what;
        Point from, to;
        // 2 means the pushed screen stayed, 1 that it was popped. The offset is the finger's full
        // travel, 500 - 300 = 200, with nothing held back for recognising the drag.
        size_t stackAfter;
        double tableOffset;
    } cases[] = {
        // The table scrolls under the finger; the pop gesture never takes a vertical drag.
        {"vertical drag mid-screen", {150, 500}, {150, 300}, 2, 200},
        // A vertical drag that starts at the edge is still the table's.
        {"vertical drag at the edge", {5, 500}, {5, 300}, 2, 200},
        // Rightwards from the edge: back to the first screen.
        {"rightward from x = 5", {5, 300}, {205, 300}, 1, 0},
        // Rightwards from the middle: nothing (the table cannot scroll sideways).
        {"rightward from x = 150", {150, 300}, {350, 300}, 2, 0},
        // Leftwards from the edge is no swipe-back either.
        {"leftward from x = 15", {15, 300}, {0, 310}, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window and stack for each case, so no pop or scroll offset carries over to the
        // next.
        auto window = make<UIWindow>();
        auto nav = make<UINavigationController>(make<UIViewController>());
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        auto pushed = make<TableScreen>();
        // Pushed without animation, so that no transition is under way when the drag starts.
        nav->pushViewController(pushed, false);
        UIEvents::pan(*window, c.from, c.to);
        // Lets a pop that the swipe started finish before the stack is counted.
        advance(400);
        EXPECT_EQ(nav->viewControllers().size(), c.stackAfter);
        // `pushed` still holds the screen after a pop, so its table can be read in that case too.
        EXPECT_EQ(pushed->table->contentOffset().y, c.tableOffset);
    }
}

TEST_F(KitTest, SwipeBackDoesNotBeginOnTheRootScreen)
{
    auto window = make<UIWindow>();
    auto root = make<TableScreen>();
    auto nav = make<UINavigationController>(root);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    int began = 0;
    // The stack size would be 1 here even if the gesture had begun and come to nothing, so the
    // recogniser's own state is watched as well.
    nav->interactivePopGestureRecognizer().addAction([&](UIGestureRecognizer& g) {
        began += g.state() == GestureState::Began;
    });
    UIEvents::pan(*window, Point{5, 300}, Point{205, 300});
    EXPECT_EQ(began, 0);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(KitTest, OneRecogniserTakesATouchUnlessADelegateLetsTwoRunTogether)
{
    struct Together : UIGestureRecognizerDelegate {
        bool allow = false;
        bool gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(UIGestureRecognizer&,
                                                                                 UIGestureRecognizer&) override
        {
            return allow;
        }
    } together;
    struct Refuse : UIGestureRecognizerDelegate {
        bool refuse = false;
        int asked = 0;
        bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override
        {
            // Counted before answering, so a refusal counts as a question too.
            ++asked;
            return !refuse;
        }
    } gate;

    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto outer = make<UIView>(Rect(0, 0, 375, 600));
    // In the window this covers 50 to 250 both ways, so the drag from 100,100 to 180,180 stays
    // inside both views.
    auto inner = make<UIView>(Rect(50, 50, 200, 200));
    outer->addSubview(inner);
    window->addSubview(outer);
    std::vector<std::string> fired;
    auto innerPan = make<UIPanGestureRecognizer>([&](UIGestureRecognizer& g) {
        if (g.state() == GestureState::Began)
            fired.push_back("inner");
    });
    auto outerPan = make<UIPanGestureRecognizer>([&](UIGestureRecognizer& g) {
        if (g.state() == GestureState::Began)
            fired.push_back("outer");
    });
    inner->addGestureRecognizer(innerPan);
    outer->addGestureRecognizer(outerPan);
    // The delegates are passed by address. They are declared before the window and the
    // recognisers, and so are destroyed after them.
    innerPan->setDelegate(&gate);
    // Only the outer recogniser has this delegate: consent from one side is enough for both to
    // run.
    outerPan->setDelegate(&together);

    struct Case {
        const char* what;
        bool refuseInner;
        bool simultaneous;
        std::vector<std::string> fired;
    } cases[] = {
        {"the deepest view's recogniser wins", false, false, {"inner"}},
        {"both run when a delegate allows it", false, true, {"inner", "outer"}},
        {"a refused recogniser leaves the touch to the next", true, false, {"outer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The views and recognisers serve all cases, so the log is emptied each time, while
        // gate.asked runs on to the total checked at the end.
        fired.clear();
        gate.refuse = c.refuseInner;
        together.allow = c.simultaneous;
        UIEvents::pan(*window, Point{100, 100}, Point{180, 180});
        EXPECT_EQ(fired, c.fired);
    }
    EXPECT_EQ(gate.asked, 3) << "should-begin is asked once per touch";
}

TEST_F(KitTest, TouchOverridesSeeTheTouchUntilARecogniserTakesIt)
{
    struct Pad : UIView {
        using UIView::UIView;
        std::vector<std::string> log;
        void touchesBegan(Point p) override { log.push_back("began " + std::to_string(int(p.x))); }
        void touchesMoved(Point p) override { log.push_back("moved " + std::to_string(int(p.x))); }
        void touchesEnded(Point p) override { log.push_back("ended " + std::to_string(int(p.x))); }
        void touchesCancelled() override { log.push_back("cancelled"); }
    };
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto pad = make<Pad>(Rect(100, 100, 200, 200));
    window->addSubview(pad);
    // Points arrive in the view's own coordinates.
    UIEvents::pan(*window, Point{110, 150}, Point{114, 150}, 2);
    // The pad starts at x = 100 and the drag takes two steps: 110, 112 and 114 in the window
    // arrive as 10, 12 and 14.
    EXPECT_EQ(pad->log, (std::vector<std::string>{"began 10", "moved 12", "moved 14", "ended 14"}));

    // A long press on the pad begins on the clock and cancels the view's touch.
    pad->log.clear();
    int pressed = 0, ended = 0;
    auto press = make<UILongPressGestureRecognizer>([&](UIGestureRecognizer& g) {
        pressed += g.state() == GestureState::Began;
        ended += g.state() == GestureState::Ended;
    });
    pad->addGestureRecognizer(press);
    {
        UITouchSequence touch(*window, Point{150, 150});
        advance(499);
        // A move of 2 points does not spoil the press, and the pad still hears it, as "moved 52".
        touch.move(Point{152, 150});
        EXPECT_EQ(pressed, 0);
        // The 500th unit of time begins the press with no new touch event. The move to 153 after
        // it no longer reaches the pad, whose log ends with "cancelled".
        advance(1);
        EXPECT_EQ(pressed, 1);
        touch.move(Point{153, 150});
        touch.end(Point{153, 150});
    }
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(pad->log, (std::vector<std::string>{"began 50", "moved 52", "cancelled"}));

    // Moving too far first, or lifting early, is no long press.
    for (Point moveTo : {Point{170, 150}, Point{150, 150}}) {
        UITouchSequence touch(*window, Point{150, 150});
        touch.move(moveTo);
        // The first touch moves 20 points away; the second stays in place but lifts after 300,
        // short of 500.
        if (moveTo.x == 150)
            advance(300);
        touch.end(moveTo);
        // Waits well past the press time, so a press still pending after the lift would show up in
        // the count.
        advance(1000);
    }
    // Still the one press from the block above.
    EXPECT_EQ(pressed, 1);
}

TEST_F(KitTest, AScreensTouchOverridesHearTouchesItsViewsLeave)
{
    // As a form screen ends editing when the user touches beside its fields.
    struct Form : UIViewController {
        std::vector<std::string> heard;
        void touchesBegan(Point p) override
        {
            heard.push_back("began " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
            view().endEditing(true);
        }
        void touchesEnded(Point) override { heard.push_back("ended"); }
    };
    auto window = make<UIWindow>();
    auto form = make<Form>();
    window->setRootViewController(form);
    window->makeKeyAndVisible();
    auto panel = make<UIView>(Rect(0, 100, 375, 200));
    form->view().addSubview(panel);
    // Inside the panel, so in the window it covers x 20 to 120 and y 120 to 160: the tap at 40,130
    // hits it, the one at 200,150 only the panel.
    auto button = make<UIButton>(Rect(20, 20, 100, 40));
    int taps = 0;
    button->addTarget(nullptr, [&](UIControl&) { ++taps; }, ControlEventTouchUpInside);
    panel->addSubview(button);

    UIEvents::tap(*window, Point{200, 150}); // on the panel: it passes the touch up to the screen
    UIEvents::tap(*window, Point{40, 130});  // on the button: the button keeps it
    // One pair of entries for two taps: the button's tap leaves no trace on the screen.
    EXPECT_EQ(form->heard, (std::vector<std::string>{"began 200,150", "ended"}));
    EXPECT_EQ(taps, 1);
}
