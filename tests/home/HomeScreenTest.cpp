// The home tab as a user meets it, against the scripted loopback peer: the
// first load and the banners, paging with pull-down and load-more, a failed
// later page's penalty and the watchdog, the grid's load-more threshold, the
// empty states, switching pages, refreshing the user on appearing.
#include "HomeScreenFixture.h"

#include "app_kit/WebPageOpener.h"
#include "foundation/UIViewWQExtention.h"
#include "home/CCPagedScrollView.h"
#include "home/MesTabView.h"
#include "home/XXSearchCtrl.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "platform/HttpInFlight.h"
#include "platform/NotificationCenter.h"
#include "platform/UserSession.h"
#include "model/VMTempData.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIRender.h"

#include <condition_variable>
#include <mutex>

using namespace ui;
using home_test::HomeScreenTest;

namespace {

constexpr int kHot = XXHomeCtrl::kHot;
constexpr int kFocus = XXHomeCtrl::kFocus;
constexpr int kNew = XXHomeCtrl::kNew;

// The empty state of a list, when shown: the picture's name.
std::string emptyStateOf(UIScrollView& list)
{
    for (const auto& child : list.subviews()) {
        if (child->tag() != 98366214)
            continue;
        if (auto* picture = home_test::findView(*child, [](UIView& v) {
                auto* p = v.as<UIImageView>();
                return p && p->image();
            }))
            return picture->as<UIImageView>()->image()->name();
        return "(no picture)";
    }
    return "";
}

} // namespace

TEST_F(HomeScreenTest, TheFirstLoadAsksHotPageOneAndTheBannersAndABannerOpensItsPage)
{
    script(kHot, 1, rooms({11, 12}));
    scriptBanners({{{"id", 5}, {"url", m_peer.url("/b5.jpg")}, {"href", "http://site.test/a5.html"}},
                   {{"id", "6"}, {"url", m_peer.url("/b6.jpg")}, {"href", "http://site.test/a6.html"}}});
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    EXPECT_EQ(asked(kHot), std::vector<int>{1});
    EXPECT_TRUE(asked(kFocus).empty()) << "the followed page loads when first shown";
    EXPECT_TRUE(asked(kNew).empty());
    EXPECT_EQ(shown(kHot), (std::vector<int64_t>{11, 12}));
    ASSERT_TRUE(pump([&] {
        auto* table = dynamic_cast<UITableView*>(home->listView(kHot));
        return table && table->tableHeaderView();
    }));
    auto* table = dynamic_cast<UITableView*>(home->listView(kHot));
    EXPECT_DOUBLE_EQ(table->tableHeaderView()->frame().height(), 375.0 / 75 * 24);
    auto* carousel = home_test::findView(*table->tableHeaderView(), [](UIView& v) { return v.as<CCPagedScrollView>() != nullptr; });
    ASSERT_TRUE(carousel);
    ASSERT_EQ(carousel->as<CCPagedScrollView>()->items().size(), 4u) << "two banners and the two wrap-round copies";
    // The carousel opens on the first banner; a tap opens its page with the page's own title.
    UIEvents::tapView(*carousel);
    ASSERT_EQ(webPages.size(), 1u);
    EXPECT_EQ(webPages[0], (std::pair<std::string, std::string>{"", "http://site.test/a5.html"}));
    // The banners are held now: a later load does not ask again.
    auto bannerAsks = [&] {
        size_t n = 0;
        for (const auto& r : m_peer.requests())
            n += r.param("r") == "site/bannerlist";
        return n;
    };
    // The first appearance and the first page each ask while no banner has
    // come: both asks are counted once answered, or the slower one would be
    // taken for an ask of the later load.
    ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
    const size_t before = bannerAsks();
    home->refreshControl(kHot)->startPullDownRefreshing();
    ASSERT_TRUE(awaitAsked(kHot, 2));
    EXPECT_EQ(bannerAsks(), before);
    advance(1000);
    ASSERT_TRUE(renderPng(window(), std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "home-hot.png"));
}

TEST_F(HomeScreenTest, BackFromABannersPageTheHeaderLooksAsBefore)
{
    // The real shared web page, as the shell wires it.
    WebPageOpener::setOpener(&VMCommonWebViewCtrl::open);
    m_peer.route("GET", "/a5.html", peers::HttpPeerReply::text("<html><head><title>活动</title></head><body>a</body></html>",
                                                              "text/html; charset=utf-8"));
    script(kHot, 1, rooms({11, 12}));
    scriptBanners({{{"id", 5}, {"url", m_peer.url("/b5.jpg")}, {"href", m_peer.url("/a5.html")}}});
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    ASSERT_TRUE(pump([&] {
        auto* table = dynamic_cast<UITableView*>(home->listView(kHot));
        return table && table->tableHeaderView();
    }));
    advance(1000);
    // The status bar and the navigation bar with the tab header, as drawn.
    auto header = [&] {
        const platform::Image all = renderImage(window());
        const int rows = int(64 * all.height() / window().bounds().height());
        platform::Image strip(all.width(), rows);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < all.width(); ++x)
                strip.setPixel(x, y, all.pixel(x, y));
        return strip;
    };
    const platform::Image before = header();
    auto* table = dynamic_cast<UITableView*>(home->listView(kHot));
    auto* carousel = home_test::findView(*table->tableHeaderView(), [](UIView& v) { return v.as<CCPagedScrollView>() != nullptr; });
    ASSERT_TRUE(carousel);
    UIEvents::tapView(*carousel);
    advance(500);
    ASSERT_EQ(nav->topViewController(), VMCommonWebViewCtrl::instance().get());
    nav->popViewController(true);
    advance(500);
    ASSERT_EQ(nav->topViewController(), home.get());
    const platform::Image after = header();
    size_t differing = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            differing += !(after.pixel(x, y) == before.pixel(x, y));
    EXPECT_EQ(differing, 0u) << "the tab header's bar is drawn as before the banner's page";
    ASSERT_TRUE(renderPng(window(), std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "home-after-web-page.png"));
    WebPageOpener::setOpener(nullptr);
}

TEST_F(HomeScreenTest, LoadMoreMergesByAnchorAndAPullDownReplacesTheList)
{
    script(kHot, 1, rooms({1, 2}));
    script(kHot, 2, rooms({2, 3}));
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    dragToEnd(kHot);
    ASSERT_TRUE(awaitAsked(kHot, 2));
    EXPECT_EQ(asked(kHot), (std::vector<int>{1, 2}));
    EXPECT_EQ(shown(kHot), (std::vector<int64_t>{1, 2, 3})) << "2 is one anchor, listed once";
    EXPECT_EQ(home->pageCounter(kHot), 2);

    script(kHot, 1, rooms({7}));
    home->refreshControl(kHot)->startPullDownRefreshing();
    ASSERT_TRUE(awaitAsked(kHot, 3));
    EXPECT_EQ(asked(kHot).back(), 1);
    EXPECT_EQ(shown(kHot), std::vector<int64_t>{7});
    EXPECT_FALSE(home->refreshControl(kHot)->isPullDownRefreshing());
}

TEST_F(HomeScreenTest, AFailedLaterPageStepsBackAndRestsNinetySecondsWithoutHoldingOtherPages)
{
    script(kFocus, 1, rooms({1, 2}));
    script(kFocus, 2, rooms({3, 4}));
    scriptReply(kFocus, 3, {503, {}});
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    home->tabView()->doClick(*home_test::findView(*home->tabView(), [](UIView& v) {
        auto* b = v.as<UIButton>();
        return b && b->titleForState(0) == "关注";
    })->as<UIButton>());
    ASSERT_TRUE(awaitAsked(kFocus, 1));
    dragToEnd(kFocus);
    ASSERT_TRUE(awaitAsked(kFocus, 2));
    dragToEnd(kFocus);
    ASSERT_TRUE(pump([&] { return asked(kFocus).size() >= 3 && home->pageCounter(kFocus) == 2; }));
    EXPECT_EQ(asked(kFocus), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(shown(kFocus), (std::vector<int64_t>{1, 2, 3, 4})) << "a failed page keeps the rows";
    EXPECT_TRUE(ToastCenter::defaultCenter().history().empty()) << "list failures raise no toast";
    // Busy for the penalty: no automatic load-more and a refused manual one.
    EXPECT_TRUE(home->isBusy(kFocus));
    EXPECT_EQ(home->refreshControl(kFocus)->delegate()->autoLoadMoreRefreshedCount(), 0);
    home->refreshControl(kFocus)->delegate()->beginLoadMoreRefreshing();
    advance(1000);
    EXPECT_EQ(asked(kFocus).size(), 3u) << "a load-more in the penalty is refused";
    EXPECT_EQ(home->pageCounter(kFocus), 2) << "and the refused page is not skipped";

    // A pull-down on the hot page leaves the followed page's reset in place.
    home->changeView(kHot);
    home->refreshControl(kHot)->startPullDownRefreshing();
    ASSERT_TRUE(awaitAsked(kHot, 2));
    advance(60000);
    EXPECT_TRUE(home->isBusy(kFocus));
    advance(31000);
    EXPECT_FALSE(home->isBusy(kFocus)) << "the reset ran out after 90 s";
    EXPECT_EQ(home->refreshControl(kFocus)->delegate()->autoLoadMoreRefreshedCount(), 1);
}

TEST_F(HomeScreenTest, APullDownGoesOutDuringThePenalty)
{
    // The penalty holds back load-more only: on the hot page and on the
    // followed page a pull-down still asks page 1 while the page rests.
    for (const int page : {kHot, kFocus}) {
        SCOPED_TRACE(page);
        m_peer.clearRequests();
        script(page, 1, rooms({1, 2}));
        scriptReply(page, 2, {503, {}});
        show();
        ASSERT_TRUE(awaitAsked(kHot, 1));
        if (page != kHot) {
            home->changeView(page);
            advance(300);
            ASSERT_TRUE(awaitAsked(page, 1));
        }
        dragToEnd(page);
        ASSERT_TRUE(pump([&] { return asked(page).size() >= 2 && home->pageCounter(page) == 1; }));
        ASSERT_TRUE(home->isBusy(page));
        home->refreshControl(page)->startPullDownRefreshing();
        ASSERT_TRUE(pump([&] { return asked(page).size() >= 3; }));
        EXPECT_EQ(asked(page).back(), 1);
        ASSERT_TRUE(pump([&] { return !home->refreshControl(page)->isPullDownRefreshing(); }));
        EXPECT_EQ(shown(page), (std::vector<int64_t>{1, 2}));
        advance(100000); // past the penalty before the next page's screen
    }
}

TEST_F(HomeScreenTest, WithNoReplyTheWatchdogEndsTheRefreshViews)
{
    m_peer.hold("GET", "/frontend/web/index.php");
    show();
    ASSERT_TRUE(m_peer.waitForRequests(1, std::chrono::seconds(30)));
    EXPECT_TRUE(home->refreshControl(kHot)->isPullDownRefreshing());
    advance(39000);
    EXPECT_TRUE(home->refreshControl(kHot)->isPullDownRefreshing());
    advance(1500);
    EXPECT_FALSE(home->refreshControl(kHot)->isPullDownRefreshing());
    EXPECT_TRUE(home->isBusy(kHot)) << "busy until a reply";
    m_peer.release("GET", "/frontend/web/index.php");
    ASSERT_TRUE(pump([&] { return !home->isBusy(kHot); }));
}

// The tab stays through a log-out, and so do its pages' refresh views: a
// log-out while a page loads drops that page's answer, and the watchdog
// still ends the views at its time, so the next user does not find the list
// refreshing for good.
TEST_F(HomeScreenTest, ALogOutWhileAPageLoadsLeavesTheWatchdogToEndTheRefreshViews)
{
    m_peer.hold("GET", "/frontend/web/index.php");
    show();
    ASSERT_TRUE(m_peer.waitForRequests(1, std::chrono::seconds(30)));
    EXPECT_TRUE(home->refreshControl(kHot)->isPullDownRefreshing());
    platform::UserSession::end();
    m_peer.release("GET", "/frontend/web/index.php");
    advance(41000);
    EXPECT_FALSE(home->refreshControl(kHot)->isPullDownRefreshing());
}

TEST_F(HomeScreenTest, TheGridOffersLoadMoreFromFifteenEntries)
{
    struct Case {
        int entries;
        bool offered;
    } cases[] = {
        {14, false}, // one short of a full first page
        {15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < c.entries; ++i)
            list.push_back(room(100 + i));
        script(kNew, 1, list);
        show();
        ASSERT_TRUE(awaitAsked(kHot, 1));
        m_peer.clearRequests();
        home->changeView(kNew);
        advance(300);
        ASSERT_TRUE(awaitAsked(kNew, 1));
        advance(200);
        EXPECT_EQ(shown(kNew).size(), size_t(c.entries));
        EXPECT_EQ(home->refreshControl(kNew)->delegate()->isLoadMoreRefreshed(), c.offered);
        m_peer.clearRequests();
    }
}

TEST_F(HomeScreenTest, EmptyStatesFollowTheKindOfFailure)
{
    // The service answers without success: the list empties and shows "home_no_data".
    script(kHot, 1, rooms({1, 2}));
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    EXPECT_EQ(emptyStateOf(*home->listView(kHot)), "");
    scriptReply(kHot, 1, {200, {{"code", 0}, {"msg", "busy"}}});
    home->refreshControl(kHot)->startPullDownRefreshing();
    ASSERT_TRUE(awaitAsked(kHot, 2));
    EXPECT_TRUE(shown(kHot).empty());
    EXPECT_EQ(emptyStateOf(*home->listView(kHot)), "home_no_data");

    // A network failure with rows shown keeps them and adds no empty state.
    script(kHot, 1, rooms({3, 4}));
    home->refreshControl(kHot)->startPullDownRefreshing();
    ASSERT_TRUE(awaitAsked(kHot, 3));
    EXPECT_EQ(emptyStateOf(*home->listView(kHot)), "");
    scriptReply(kHot, 1, {503, {}});
    home->refreshControl(kHot)->startPullDownRefreshing();
    ASSERT_TRUE(awaitAsked(kHot, 4));
    ASSERT_TRUE(pump([&] { return !home->refreshControl(kHot)->isPullDownRefreshing(); }));
    EXPECT_EQ(shown(kHot), (std::vector<int64_t>{3, 4}));
    EXPECT_EQ(emptyStateOf(*home->listView(kHot)), "");

    // The followed page shows its own picture on any first-page failure.
    scriptReply(kFocus, 1, {503, {}});
    home->changeView(kFocus);
    ASSERT_TRUE(pump([&] { return home->entries(kFocus).has_value(); }));
    EXPECT_EQ(emptyStateOf(*home->listView(kFocus)), "noFocusIcon");
}

TEST_F(HomeScreenTest, SwitchingPagesLoadsEachPageTheFirstTimeItIsShown)
{
    script(kHot, 1, rooms({1, 2}));
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    UIScrollView& pages = *home->backScrollView();

    // A swipe to "关注" starts its pull-down at once.
    UIEvents::swipe(pages, -375);
    advance(1000);
    EXPECT_EQ(home->homeIndex(), kFocus);
    ASSERT_TRUE(awaitAsked(kFocus, 1));
    EXPECT_EQ(asked(kFocus), std::vector<int>{1});

    // A tap on "最新" slides over and pulls 0.2 s after.
    auto* newest = home_test::findView(*home->tabView(), [](UIView& v) {
        auto* b = v.as<UIButton>();
        return b && b->titleForState(0) == "最新";
    });
    ASSERT_TRUE(newest);
    UIEvents::tapView(*newest);
    EXPECT_EQ(home->homeIndex(), kNew);
    advance(150);
    EXPECT_FALSE(home->refreshControl(kNew)->isPullDownRefreshing());
    advance(100);
    EXPECT_TRUE(home->refreshControl(kNew)->isPullDownRefreshing());
    ASSERT_TRUE(awaitAsked(kNew, 1));

    // A swipe that ends at 1.6 W settles on the third page.
    home->changeView(kHot);
    advance(300);
    pages.setContentOffset(Point{1.6 * 375, 0});
    home->scrollViewDidEndDecelerating(pages);
    EXPECT_EQ(home->homeIndex(), kNew);

    // "REFRESH_HOME" reloads only the hot page.
    m_peer.clearRequests();
    home->changeView(kFocus);
    platform::NotificationCenter::defaultCenter().post("REFRESH_HOME", nullptr);
    advance(500);
    EXPECT_TRUE(asked(kFocus).empty());
    home->changeView(kHot);
    platform::NotificationCenter::defaultCenter().post("REFRESH_HOME", nullptr);
    ASSERT_TRUE(awaitAsked(kHot, 1));
    EXPECT_EQ(asked(kHot), std::vector<int>{1});
}

TEST_F(HomeScreenTest, AppearingRefreshesTheUserOrOpensTheLoginGate)
{
    logIn(0);
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    advance(100);
    EXPECT_EQ(countOf("/userinfo/getuserinfo.html"), 0u);
    EXPECT_EQ(countOf("/userinfo/getuserinfo/getlevle.html"), 0u);
    EXPECT_EQ(m_shell->loginGates, 1);

    window().setRootViewController(screen);
    home.reset();
    m_peer.clearRequests();
    logIn(1001);
    show();
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    ASSERT_TRUE(pump([&] {
        return me->acceptGiftLevel == 9 && me->name() == "新名字" && countOf("/mmora/fans") >= 1
            && countOf("/mmora/followlist") >= 1;
    }));
    EXPECT_EQ(m_shell->loginGates, 1);
    EXPECT_EQ(me->acceptGiftBase, 100);
    EXPECT_EQ(me->acceptGiftExp, 12345678901);
    EXPECT_EQ(me->givenGiftBase, 50);
    EXPECT_EQ(me->givenGiftExp, 777);
    EXPECT_EQ(me->givenGiftLevel, 4);
    EXPECT_EQ(me->sexType, 1);
    EXPECT_EQ(me->userIntro(), "每晚八点");
    EXPECT_EQ(me->birthYear, 1995);
    EXPECT_EQ(me->birthMonth, 6);
    EXPECT_EQ(me->birthDay, 12);
}

namespace {

// Waits (bounded) on the peer's own thread for what it has received: a
// request that is held there wakes no main loop.
bool atPeer(peers::HttpPeer& peer, const std::function<bool()>& pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        peer.waitForRequests(peer.requests().size() + 1, std::chrono::milliseconds(50));
    }
    return true;
}

} // namespace

TEST_F(HomeScreenTest, AProfileReplyForAnAccountThatLoggedOutMeanwhileIsNotCopiedIntoTheNextOne)
{
    // The profile and level questions for 1001 are out when 2002 logs in.
    m_peer.hold("POST", "/userinfo/getuserinfo.html");
    m_peer.hold("POST", "/userinfo/getuserinfo/getlevle.html");
    show();
    ASSERT_TRUE(atPeer(m_peer, [&] {
        return countOf("/userinfo/getuserinfo.html") >= 1 && countOf("/userinfo/getuserinfo/getlevle.html") >= 1;
    }));
    logIn(2002);
    auto next = VMWebClientManager::defaultWebClient().currentUserItem();
    m_peer.release("POST", "/userinfo/getuserinfo.html");
    m_peer.release("POST", "/userinfo/getuserinfo/getlevle.html");
    ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
    EXPECT_EQ(next->ID, 2002);
    EXPECT_EQ(next->name(), "旧名字") << "1001's name stays with 1001";
    EXPECT_EQ(next->storedUserIntro(), "");
    EXPECT_EQ(next->sexType, 0);
    EXPECT_EQ(next->acceptGiftLevel, 0);
    EXPECT_EQ(next->acceptGiftExp, 0);
    EXPECT_EQ(next->givenGiftLevel, 0);
}

namespace {

// Holds one list page's replies at the peer until the test lets them go,
// while every other page of every list answers at once.
struct PageGate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    void wait()
    {
        std::unique_lock guard(lock);
        changed.wait_for(guard, std::chrono::seconds(20), [this] { return open; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

} // namespace

TEST_F(HomeScreenTest, ALoadMoreReplyOlderThanThePullDownIsDroppedOnEveryPage)
{
    for (const int page : {kHot, kFocus, kNew}) {
        SCOPED_TRACE(page);
        auto gate = std::make_shared<PageGate>();
        for (const char* path : {"/frontend/web/index.php", "/cgi-bin/get_new_anchor_list.fcgi"})
            m_peer.route("GET", path, [this, path, page, gate](const peers::HttpPeerRequest& r) {
                // The answer is made as the question comes, so that the
                // waiting reply reads nothing of the test's.
                peers::HttpPeerReply reply = answer(path, r);
                if (routeOf(path, r) == routeOf(page) && r.param("page") == "2")
                    gate->wait();
                return reply;
            });
        m_peer.clearRequests();
        script(page, 1, rooms({1, 2}));
        script(page, 2, rooms({3, 4}));
        show();
        ASSERT_TRUE(awaitAsked(kHot, 1));
        if (page != kHot) {
            home->changeView(page);
            advance(300);
            ASSERT_TRUE(awaitAsked(page, 1));
        }
        advance(1000);
        ASSERT_EQ(shown(page), (std::vector<int64_t>{1, 2}));

        // Page 2 is asked and its reply waits; a pull-down goes out meanwhile and is answered.
        home->refreshControl(page)->delegate()->beginLoadMoreRefreshing();
        ASSERT_TRUE(atPeer(m_peer, [&] { return asked(page).size() == 2; }));
        script(page, 1, rooms({7, 8}));
        home->refreshControl(page)->startPullDownRefreshing();
        ASSERT_TRUE(pump([&] { return asked(page).size() == 3 && shown(page) == std::vector<int64_t>{7, 8}; }));

        // The late page 2 lands after it and changes nothing.
        gate->release();
        ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
        advance(1000);
        EXPECT_EQ(shown(page), (std::vector<int64_t>{7, 8})) << "the pull-down's rooms stay";
        EXPECT_EQ(home->pageCounter(page), 1);

        // The next load-more asks page 2 and joins it to the fresh list.
        home->refreshControl(page)->delegate()->beginLoadMoreRefreshing();
        ASSERT_TRUE(pump([&] { return asked(page).size() == 4 && shown(page).size() == 4; }));
        EXPECT_EQ(asked(page).back(), 2);
        EXPECT_EQ(shown(page), (std::vector<int64_t>{7, 8, 3, 4}));
        // The screen goes, with its timers and questions, before the next page's.
        window().setRootViewController(screen);
        home.reset();
        nav.reset();
        advance(100000);
        ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
    }
}

TEST_F(HomeScreenTest, ATapOnAnEntryEntersItsRoomThroughTheOpener)
{
    nlohmann::json list = nlohmann::json::array();
    list.push_back(room(21, 2));
    list.push_back(room(22, -1)); // no "stype": a plain room
    list.push_back(room(23, 0, false));
    script(kHot, 1, list);
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    auto* table = dynamic_cast<UITableView*>(home->listView(kHot));
    ASSERT_TRUE(table);
    auto tapRow = [&](size_t row) {
        table->scrollToRow(IndexPath{0, row}, false);
        table->layoutIfNeeded();
        auto cell = table->cellForRow(IndexPath{0, row});
        ASSERT_TRUE(cell);
        UIEvents::tapView(*cell);
    };

    // Nobody logged in: the login gate, and the room-entry flags untouched.
    VMTempData::instance().iRoomType = true;
    VMTempData::instance().isMine = true;
    logIn(0);
    tapRow(0);
    EXPECT_EQ(m_shell->loginGates, 1);
    EXPECT_TRUE(VMTempData::instance().iRoomType);
    EXPECT_TRUE(VMTempData::instance().isMine);
    EXPECT_TRUE(m_client->logins.empty());
    logIn(1001);

    // An entry without servers changes nothing, not even roomInfo.
    tapRow(2);
    loop().drain();
    EXPECT_TRUE(m_client->logins.empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(home->roomInfo(), nlohmann::json::object());
    EXPECT_TRUE(VMTempData::instance().isMine);

    // "stype" 2: a live room, handed as 2.
    tapRow(0);
    EXPECT_TRUE(VMTempData::instance().iRoomType);
    EXPECT_FALSE(VMTempData::instance().isMine);
    ASSERT_EQ(m_client->logins.size(), 1u);
    EXPECT_EQ(m_client->logins[0], (*home->entries(kHot))[0]->roomJson);
    EXPECT_EQ(home->roomInfo(), (*home->entries(kHot))[0]->roomJson);
    EXPECT_EQ(m_client->delegate().get(), static_cast<VMRoomWebClientDelegate*>(home.get()))
        << "the home holds the role until the room screen appears";
    EXPECT_TRUE(opened.empty()) << "the room screen is presented on the next pass";
    loop().drain();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].roomIPInfo, (*home->entries(kHot))[0]->roomJson);
    EXPECT_EQ(opened[0].type, 2);
    ASSERT_TRUE(opened[0].yeUserItem);
    EXPECT_EQ(opened[0].yeUserItem->ID, 21);
    EXPECT_EQ(opened[0].pullUrl, "rtmp://127.0.0.1/live/21");
    EXPECT_EQ(opened[0].webHomeCtrl, home.get());
    ASSERT_TRUE(m_client->delegate());
    EXPECT_TRUE(dynamic_cast<home_test::FakeRoomScreen*>(m_client->delegate().get()))
        << "the room screen took the role as it appeared";
    EXPECT_TRUE(ToastCenter::defaultCenter().history().empty());
    home->dismissViewController(false);
    advance(3500);

    // No "stype": a plain room, type 0; a refusing client toasts at once.
    m_client->answer = false;
    ProgressHUD::shared().showWithStatus("", ProgressHUD::kMaskNone);
    tapRow(1);
    EXPECT_FALSE(VMTempData::instance().iRoomType);
    EXPECT_FALSE(ProgressHUD::shared().isVisible()) << "the indicator is hidden at once";
    ASSERT_FALSE(ToastCenter::defaultCenter().history().empty());
    EXPECT_EQ(ToastCenter::defaultCenter().history().back(), "网络异常");
    loop().drain();
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].type, 0);
    ProgressHUD::shared().showWithStatus("", ProgressHUD::kMaskNone);
    advance(2900);
    EXPECT_TRUE(ProgressHUD::shared().isVisible());
    advance(200);
    EXPECT_FALSE(ProgressHUD::shared().isVisible()) << "and again 3.0 s after the tap";
}

TEST_F(HomeScreenTest, TheSearchButtonPushesTheUserSearchWithTheKeyboardUp)
{
    show();
    ASSERT_TRUE(awaitAsked(kHot, 1));
    auto* button = home_test::findView(window(), [](UIView& v) {
        auto* b = v.as<UIButton>();
        return b && b->imageForState(0) && b->imageForState(0)->name() == "searchIcon";
    });
    ASSERT_TRUE(button) << "the search button is in the bar";
    UIEvents::tapView(*button);
    advance(600);
    // Held, so that the second screen cannot reuse its address.
    const auto first = nav->viewControllers().back();
    auto* search = dynamic_cast<XXSearchCtrl*>(first.get());
    ASSERT_TRUE(search) << "the user search is pushed onto the home's stack";
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    ASSERT_TRUE(search->textField());
    EXPECT_TRUE(search->textField()->isFirstResponder()) << "the user types at once";
    // Another tap after coming back pushes a new search screen.
    nav->popViewController(false);
    advance(600);
    UIEvents::tapView(*button);
    advance(600);
    auto* again = dynamic_cast<XXSearchCtrl*>(nav->topViewController());
    ASSERT_TRUE(again);
    EXPECT_NE(again, search);
}
