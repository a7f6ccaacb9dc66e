#include "KitFixture.h"

#include "platform/ui/RefreshControl.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITouchSequence.h"
#include "platform/ui/UIWindow.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;

namespace {

// What a scroll view tells its delegate, in order.
struct ScrollLog : UIScrollViewDelegate {
    std::vector<std::string> events;
    int scrolls = 0;
    void scrollViewDidScroll(UIScrollView&) override { ++scrolls; }
    void scrollViewWillBeginDragging(UIScrollView&) override { events.push_back("begin"); }
    void scrollViewDidEndDragging(UIScrollView&, bool decelerate) override
    {
        events.push_back(decelerate ? "end dragging, decelerates" : "end dragging");
    }
    void scrollViewDidEndDecelerating(UIScrollView&) override { events.push_back("end decelerating"); }
    void scrollViewDidEndScrollingAnimation(UIScrollView&) override { events.push_back("end animation"); }
};

// A list of rows of 44 points whose control the test answers for.
class Feed : public UITableViewDataSource, public RefreshControlDelegate {
public:
    size_t rows = 20;
    int pullDowns = 0;
    int loadMores = 0;
    bool offered = true;
    int autoCount = std::numeric_limits<int>::max();

    size_t numberOfRows(UITableView&, size_t) override { return rows; }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& t, IndexPath) override
    {
        auto cell = t.dequeueReusableCell("row");
        return cell ? cell : make<UITableViewCell>("row");
    }
    void beginPullDownRefreshing() override { ++pullDowns; }
    void beginLoadMoreRefreshing() override { ++loadMores; }
    bool isLoadMoreRefreshed() override { return offered; }
    double preloadDistance() override { return 20; }
    int autoLoadMoreRefreshedCount() override { return autoCount; }
};

} // namespace

namespace {

// A 440-point list of the feed's rows in the window.
std::shared_ptr<UITableView> feedList(UIWindow& window, Feed& feed)
{
    auto table = make<UITableView>(Rect(0, 0, 375, 440));
    table->setDataSource(&feed);
    window.addSubview(table);
    table->reloadData();
    return table;
}

} // namespace

TEST_F(KitTest, PullDownFiresOncePastItsThresholdAndLoadMoreAtTheEnd)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    Feed feed;
    auto table = feedList(*window, feed);
    RefreshControl control(table, &feed);
    const double threshold = RefreshControl::kDefaultPullDownHeight;

    // The content follows a pull at half the finger's travel: 100 points of
    // finger are 50 of content, short of the 60-point threshold.
    UIEvents::pan(*window, Point{100, 100}, Point{100, 200});
    EXPECT_EQ(feed.pullDowns, 0);
    EXPECT_EQ(table->contentOffset().y, 0) << "springs back";

    UIEvents::pan(*window, Point{100, 100}, Point{100, 260});
    EXPECT_EQ(feed.pullDowns, 1);
    EXPECT_TRUE(control.isPullDownRefreshing());
    EXPECT_EQ(table->contentOffset().y, -threshold) << "the pull-down view stays open";
    // Pulling again while it refreshes reports nothing more.
    UIEvents::pan(*window, Point{100, 100}, Point{100, 300});
    EXPECT_EQ(feed.pullDowns, 1);
    control.endPullDownRefreshing();
    advance(400);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(table->contentInset().top, 0);

    // 20 rows are 880 points in a 440-point list: a drag to 400 is not yet
    // within 20 points of the end; one to 430 is.
    EXPECT_EQ(feed.loadMores, 0) << "nothing loads before the user scrolls";
    UIEvents::pan(*window, Point{100, 420}, Point{100, 20});
    EXPECT_EQ(table->contentOffset().y, 400);
    EXPECT_EQ(feed.loadMores, 0);
    UIEvents::pan(*window, Point{100, 420}, Point{100, 390});
    EXPECT_EQ(feed.loadMores, 1);
    EXPECT_TRUE(control.isLoadMoreRefreshing());
    UIEvents::pan(*window, Point{100, 420}, Point{100, 300});
    EXPECT_EQ(feed.loadMores, 1) << "one load-more at a time";
    // The footer lies under the last row and can be scrolled into view.
    EXPECT_EQ(control.footerView()->frame().y(), 880);
    EXPECT_EQ(table->contentOffset().y, 880 + RefreshControl::kFooterHeight - 440);

    // More rows came: the end moved, the next load-more waits for it.
    feed.rows = 40;
    table->reloadData();
    control.endLoadMoreRefreshing();
    UIEvents::pan(*window, Point{100, 300}, Point{100, 200});
    EXPECT_EQ(feed.loadMores, 1);
    table->setContentOffset(Point{0, 1300});
    UIEvents::pan(*window, Point{100, 300}, Point{100, 250});
    EXPECT_EQ(feed.loadMores, 2);
}

TEST_F(KitTest, LoadMoreStopsAfterItsAutomaticCountAndWhenNotOffered)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto table = make<UITableView>(Rect(0, 0, 375, 440));
    Feed feed;
    feed.autoCount = 1;
    table->setDataSource(&feed);
    window->addSubview(table);
    table->reloadData();
    RefreshControl control(table, &feed);
    auto toTheEnd = [&] { UIEvents::pan(*window, Point{100, 430}, Point{100, 0}); };

    toTheEnd();
    EXPECT_EQ(feed.loadMores, 1);
    control.endLoadMoreRefreshing();
    toTheEnd();
    EXPECT_EQ(feed.loadMores, 1) << "the automatic load-mores are used up";
    // The footer's button still loads more by hand.
    UIEvents::tapView(*control.footerView());
    EXPECT_EQ(feed.loadMores, 2);
    control.endLoadMoreRefreshing();
    control.resetLoadMoreRefreshedCount();
    toTheEnd();
    EXPECT_EQ(feed.loadMores, 3);
    control.endLoadMoreRefreshing();
    control.resetLoadMoreRefreshedCount();

    // Not offered: no footer and no load-more.
    feed.offered = false;
    table->setContentOffset(Point{0, 0});
    toTheEnd();
    EXPECT_EQ(feed.loadMores, 3);
    EXPECT_TRUE(control.footerView()->isHidden());
    EXPECT_EQ(table->contentInset().bottom, 0) << "nothing to scroll to below the rows";
}

TEST_F(KitTest, CustomPullDownViewIsToldWhenRefreshingStartsAndEnds)
{
    struct Custom : Feed {
        std::shared_ptr<UIView> view = make<UIView>(Rect(0, -80, 375, 80));
        std::vector<std::string> told;
        PullDownRefreshViewType pullDownRefreshViewType() override { return PullDownRefreshViewType::Custom; }
        std::shared_ptr<UIView> customPullDownRefreshView() override { return view; }
        void customPullDownRefreshViewWillStartRefreshing(UIView& v) override
        {
            told.push_back(&v == view.get() ? "start" : "?");
        }
        void customPullDownRefreshViewDidEndRefreshing(UIView& v) override
        {
            told.push_back(&v == view.get() ? "end" : "?");
        }
    } feed;
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto table = make<UITableView>(Rect(0, 0, 375, 440));
    table->setDataSource(&feed);
    window->addSubview(table);
    table->reloadData();
    RefreshControl control(table, &feed);
    EXPECT_EQ(feed.view->superview(), table.get());

    // Its height is the threshold: 70 points of content are not enough.
    UIEvents::pan(*window, Point{100, 100}, Point{100, 240});
    EXPECT_EQ(feed.pullDowns, 0);
    // Started in code (a first load), it opens without a pull.
    control.startPullDownRefreshing();
    EXPECT_EQ(feed.pullDowns, 1);
    EXPECT_EQ(table->contentOffset().y, -80);
    control.endPullDownRefreshing();
    EXPECT_EQ(feed.told, (std::vector<std::string>{"start", "end"}));
}

TEST_F(KitTest, PagingSettlesOnTheClockAfterAFlickAndAnimatedOffsetsReportEveryFrame)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto scroll = make<UIScrollView>(Rect(0, 100, 375, 200));
    scroll->setPagingEnabled(true);
    scroll->setContentSize(Size{375 * 3, 200});
    window->addSubview(scroll);
    ScrollLog log;
    scroll->setDelegate(&log);

    // A flick of 60 points in a tenth of a second turns the page, though it
    // is short of a fifth of the width, and settles over time.
    UIEvents::pan(*window, Point{300, 200}, Point{240, 200}, 6, 0.1);
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "end dragging, decelerates"}));
    EXPECT_TRUE(scroll->isDecelerating());
    EXPECT_EQ(scroll->contentOffset().x, 60);
    advance(150);
    EXPECT_GT(scroll->contentOffset().x, 60);
    EXPECT_LT(scroll->contentOffset().x, 375);
    advance(200);
    EXPECT_EQ(scroll->contentOffset().x, 375);
    EXPECT_FALSE(scroll->isDecelerating());
    EXPECT_EQ(log.events.back(), "end decelerating");

    // The page control's change scrolls, animated, with a report per frame.
    log.events.clear();
    log.scrolls = 0;
    scroll->setContentOffset(Point{750, 0}, true);
    EXPECT_EQ(scroll->contentOffset().x, 375);
    advance(int(UIScrollView::kAnimationDuration * 1000) + 20);
    EXPECT_EQ(scroll->contentOffset().x, 750);
    EXPECT_GE(log.scrolls, 15);
    EXPECT_EQ(log.events, (std::vector<std::string>{"end animation"}));

    // A drag while it moves stops the motion where it is.
    scroll->setContentOffset(Point{0, 0}, true);
    advance(100);
    const double caught = scroll->contentOffset().x;
    EXPECT_GT(caught, 0);
    EXPECT_LT(caught, 750);
    UIEvents::pan(*window, Point{200, 200}, Point{200 - 30, 200});
    EXPECT_EQ(scroll->contentOffset().x, std::round(caught / 375) * 375) << "settles on the page it was caught near";
}

TEST_F(KitTest, FreeScrollDeceleratesAfterAFlickAndStopsAtTheEnd)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto scroll = make<UIScrollView>(Rect(0, 0, 375, 400));
    scroll->setContentSize(Size{375, 4000});
    window->addSubview(scroll);
    ScrollLog log;
    scroll->setDelegate(&log);

    UIEvents::pan(*window, Point{100, 300}, Point{100, 200}, 5, 0.1); // 1000 points a second
    const double lifted = scroll->contentOffset().y;
    EXPECT_EQ(lifted, 100);
    advance(3000);
    // Speed falls by 0.998 each millisecond: it glides about v / ln(1/0.998), some 500 points.
    EXPECT_NEAR(scroll->contentOffset().y, lifted + 1.0 / -std::log(0.998), 25);
    EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "end dragging, decelerates", "end decelerating"}));

    // A flick towards the end stops there.
    log.events.clear();
    scroll->setContentOffset(Point{0, 3500});
    UIEvents::pan(*window, Point{100, 300}, Point{100, 100}, 5, 0.05);
    advance(3000);
    EXPECT_EQ(scroll->contentOffset().y, 3600);
    EXPECT_EQ(log.events.back(), "end decelerating");

    // With scrolling off nothing moves and nothing is told.
    log.events.clear();
    scroll->setScrollEnabled(false);
    UIEvents::pan(*window, Point{100, 300}, Point{100, 100});
    EXPECT_EQ(scroll->contentOffset().y, 3600);
    EXPECT_TRUE(log.events.empty());
}

TEST_F(KitTest, ADragThatRestsBeforeTheLiftStopsWhereItIsHowEverFastItMoved)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto scroll = make<UIScrollView>(Rect(0, 0, 375, 600));
    scroll->setContentSize(Size{375, 3000});
    window->addSubview(scroll);
    ScrollLog log;
    scroll->setDelegate(&log);

    for (const bool rests : {false, true}) {
        SCOPED_TRACE(rests ? "rests" : "lifts at once");
        log.events.clear();
        scroll->setContentOffset(Point{0, 500});
        // Eighty points in four steps a millisecond apart: a flick, unless
        // the finger holds still before it lifts.
        UITouchSequence touch(*window, Point{187, 400});
        for (int i = 1; i <= 4; ++i) {
            advance(1);
            touch.move(Point{187, 400.0 - 20 * i});
        }
        if (rests)
            touch.rest();
        touch.end(Point{187, 320});
        EXPECT_EQ(scroll->isDecelerating(), !rests);
        advance(2000);
        if (rests) {
            EXPECT_EQ(scroll->contentOffset().y, 580);
            EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "end dragging"}));
        } else {
            EXPECT_GT(scroll->contentOffset().y, 700);
        }
    }
}

// Whether a list is still on its way somewhere: while a refresh holds it open
// it rests, pulled down; the refresh's close moves it until the content is
// back at its top, as a fling moves it until it has slowed to a stop.
TEST_F(KitTest, AListMovesWhileItsRefreshClosesAndWhileAFlingRunsOut)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    Feed feed;
    auto table = feedList(*window, feed);
    RefreshControl control(table, &feed);
    EXPECT_FALSE(table->isMoving());

    control.startPullDownRefreshing();
    EXPECT_EQ(table->contentOffset().y, -RefreshControl::kDefaultPullDownHeight);
    EXPECT_FALSE(table->isMoving()) << "held open, at rest";
    control.endPullDownRefreshing();
    EXPECT_TRUE(table->isMoving());
    advance(int(UIScrollView::kAnimationDuration * 1000) / 2);
    EXPECT_TRUE(table->isMoving());
    EXPECT_LT(table->contentOffset().y, 0) << "still short of the top";
    advance(int(UIScrollView::kAnimationDuration * 1000));
    EXPECT_FALSE(table->isMoving());
    EXPECT_EQ(table->contentOffset().y, 0);

    // A quick flick up, lifted while moving: the list runs on by itself.
    UITouchSequence touch(*window, Point{100, 400});
    for (int i = 1; i <= 4; ++i) {
        advance(10);
        touch.move(Point{100, 400 - 40.0 * i});
    }
    EXPECT_TRUE(table->isMoving()) << "held by the finger";
    touch.end(Point{100, 240});
    EXPECT_TRUE(table->isMoving()) << "the fling runs on";
    advance(5000);
    EXPECT_FALSE(table->isMoving());
}
