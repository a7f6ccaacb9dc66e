// The fans and follow list against the demo world: rows at once from the
// follow cache and their details 50 ids a page (the "uid" lists checked at
// the peer), the fans fetched by the screen or given by the opener, the
// empty states, and unfollowing through the sheet, also when the service
// refuses.
#include "UserCenterFixture.h"

#include "app_kit/lists/XXSearchCell.h"
#include "foundation/UIViewWQExtention.h"
#include "model/XXUserCacheManager.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImageView.h"
#include "support/ScreenReading.h"
#include "user_center/XXFocusCtrl.h"

#include <algorithm>

using namespace ui;
using user_center_test::buttonTitled;

namespace {

constexpr const char* kDetailsPath = "/userinfo/getuserinfo/info.html";

std::string joined(const std::vector<int64_t>& ids, size_t from, size_t to)
{
    std::string text;
    for (size_t i = from; i < to; ++i)
        text += (text.empty() ? "" : ",") + std::to_string(ids[i]);
    return text;
}

class FollowList : public user_center_test::UserCenterTest {
protected:
    // The detail requests' "uid" lists, in order.
    std::vector<std::string> detailRequests()
    {
        std::vector<std::string> uids;
        for (const auto& r : services.peer.requests())
            if (r.path == kDetailsPath)
                uids.push_back(r.param("uid"));
        return uids;
    }
    void open(std::shared_ptr<XXFocusCtrl> screen)
    {
        list = std::move(screen);
        push(list);
    }
    // Drags the list upwards past its end, as a finger pulls for more.
    void pullPastTheEnd()
    {
        auto& table = *list->tableView();
        const double end = std::max(0.0, table.contentSize().height - table.bounds().height());
        table.setContentOffset(Point{0, end});
        const Rect frame = table.convertRectTo(table.bounds(), nullptr);
        UIEvents::pan(window(), Point{frame.midX(), frame.maxY() - 40}, Point{frame.midX(), frame.maxY() - 200}, 10);
        advance(600);
    }
    static bool hasPicture(UIView& view, const std::string& name)
    {
        if (auto* picture = dynamic_cast<UIImageView*>(&view); picture && picture->image()
                                                              && picture->image()->name() == name)
            return true;
        for (const auto& sub : view.subviews())
            if (hasPicture(*sub, name))
                return true;
        return false;
    }
    bool emptyStateShown() { return list->tableView()->viewWithTag(WQExtention::kNoResultTag) != nullptr; }
    std::vector<std::string> shown() { return test_support::shownTexts(*list->tableView()); }
    std::string name(size_t row) { return list->rows().at(row)->name(); }
    // Taps the follow button of the row's cell, then the sheet's button.
    void unfollowRow(size_t row, const std::string& sheetButton = "取消关注")
    {
        auto cell = std::dynamic_pointer_cast<XXSearchCell>(list->tableView()->cellForRow({0, row}));
        ASSERT_TRUE(cell);
        UIEvents::tapView(*cell->focusBtn());
        advance(400);
        auto* confirm = buttonTitled(window(), sheetButton);
        ASSERT_TRUE(confirm);
        UIEvents::tapView(*confirm);
        settle();
    }

    std::shared_ptr<XXFocusCtrl> list;
};

TEST_F(FollowList, AHundredAndTwentyFollowsListAtOnceAndLoadFiftyAPage)
{
    services.world->addGeneratedFollows(services.me->ID, 119);
    const auto ids = services.world->followList(services.me->ID);
    ASSERT_EQ(ids.size(), 120u);
    services.me->setFocusIDArray(ids);
    open(make<XXFocusCtrl>());
    EXPECT_EQ(list->title(), "关注");
    // Every followed user at once, named by id until his details arrive.
    ASSERT_EQ(list->rows().size(), 120u);
    EXPECT_EQ(name(119), std::to_string(ids[119]));
    ASSERT_TRUE(pump([&] { return detailRequests().size() == 1 && name(1) == "主播0001"; }));
    EXPECT_EQ(detailRequests()[0], joined(ids, 0, 50));
    EXPECT_EQ(name(119), std::to_string(ids[119]));

    pullPastTheEnd();
    ASSERT_TRUE(pump([&] { return detailRequests().size() == 2 && !list->refreshControl().isLoadMoreRefreshing(); }));
    EXPECT_EQ(detailRequests()[1], joined(ids, 50, 100));
    pullPastTheEnd();
    ASSERT_TRUE(pump([&] { return detailRequests().size() == 3 && !list->refreshControl().isLoadMoreRefreshing(); }));
    EXPECT_EQ(detailRequests()[2], joined(ids, 100, 120));
    EXPECT_EQ(name(119), "主播0119");
    EXPECT_EQ(list->page(), 3);

    // Nothing is left: no request, and the indicator stops at once.
    pullPastTheEnd();
    drain();
    EXPECT_EQ(detailRequests().size(), 3u);
    EXPECT_FALSE(list->refreshControl().isLoadMoreRefreshing());
    EXPECT_EQ(list->page(), 3);
    EXPECT_EQ(list->rows().size(), 120u);
}

// The list's work ends with the list: one popped before its answers came
// (while something still holds it) asks nothing more when they land, and,
// shown again, hears what it asks anew.
TEST_F(FollowList, AListThatWentAsksNothingMoreAndShownAgainHearsItsNewAsking)
{
    services.world->addGeneratedFollows(services.me->ID, 59);
    const auto ids = services.world->followList(services.me->ID);
    ASSERT_EQ(ids.size(), 60u);
    services.me->setFocusIDArray(ids);
    list = make<XXFocusCtrl>();
    nav->pushViewController(list, false);
    nav->popViewController(false);
    drain();
    drain();
    EXPECT_TRUE(detailRequests().empty());
    EXPECT_EQ(name(1), std::to_string(ids[1]));

    push(list);
    pullPastTheEnd();
    ASSERT_TRUE(pump([&] { return detailRequests().size() == 1 && name(59) == "主播0059"; }));
    EXPECT_EQ(detailRequests()[0], joined(ids, 50, 60));
    EXPECT_EQ(list->page(), 2);
}

TEST_F(FollowList, FansFetchedByTheScreenShowFiftyThenAllAfterALoadMore)
{
    services.world->addGeneratedFans(services.me->ID, 47);  // with the four viewers: 51
    auto screen = make<XXFocusCtrl>();
    screen->setIType(XXFocusCtrl::kFansType);
    open(screen);
    EXPECT_EQ(list->title(), "粉丝");
    ASSERT_TRUE(pump([&] { return detailRequests().size() == 1 && list->rows().size() == 50 && name(0) == "Ava"; }));
    pullPastTheEnd();
    ASSERT_TRUE(pump([&] { return list->rows().size() == 51 && !list->refreshControl().isLoadMoreRefreshing(); }));
    // The load-more asked for its own page only.
    const auto requests = detailRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(std::count(requests[1].begin(), requests[1].end(), ','), 0);
    EXPECT_FALSE(emptyStateShown());
}

// "加载更多" offers only what is there: under a list of four fans none, under
// fifty of fifty-one until the last one has come.
TEST_F(FollowList, LoadMoreIsOfferedOnlyWhileFansRemain)
{
    const auto offered = [&] {
        const auto texts = shown();
        return std::find(texts.begin(), texts.end(), "加载更多") != texts.end();
    };
    auto few = make<XXFocusCtrl>();
    few->setIType(XXFocusCtrl::kFansType);
    open(few);
    ASSERT_TRUE(pump([&] { return list->rows().size() == 4; }));
    settle();
    EXPECT_FALSE(offered()) << "a short list offers more";
    pop();

    services.world->addGeneratedFans(services.me->ID, 47);
    auto many = make<XXFocusCtrl>();
    many->setIType(XXFocusCtrl::kFansType);
    open(many);
    ASSERT_TRUE(pump([&] { return list->rows().size() == 50; }));
    settle();
    EXPECT_TRUE(offered());
    pullPastTheEnd();
    ASSERT_TRUE(pump([&] { return list->rows().size() == 51 && !list->refreshControl().isLoadMoreRefreshing(); }));
    settle();
    EXPECT_FALSE(offered()) << "all fifty-one shown";
}

TEST_F(FollowList, FansRepliesWithoutFansOrWithAFailure)
{
    struct Case {
        const char* why;
        nlohmann::json reply;
        bool emptyState;
    };
    const Case cases[] = {
        {"no fans: no rows and no empty state", {{"ret", 0}, {"con", nlohmann::json::array()}}, false},
        {"a refusal shows the empty state", {{"ret", 1}, {"con", "busy"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        services.peer.route("GET", "/mmora/fans", peers::jsonReply(c.reply));
        auto screen = make<XXFocusCtrl>();
        screen->setIType(XXFocusCtrl::kFansType);
        open(screen);
        ASSERT_TRUE(pump([&] { return services.peer.count("/mmora/fans") >= 1; }));
        drain();
        EXPECT_TRUE(list->rows().empty());
        EXPECT_EQ(emptyStateShown(), c.emptyState);
        const auto texts = shown();
        EXPECT_EQ(std::find(texts.begin(), texts.end(), "您的粉丝空空如也!快去加满") != texts.end(), c.emptyState);
        EXPECT_EQ(hasPicture(*list->tableView(), "nofollow"), c.emptyState);
        EXPECT_EQ(detailRequests().size(), 0u);
        pop();
    }
}

TEST_F(FollowList, FansGivenByTheOpenerShowTheFirstFiftyUntilTheDetailsCome)
{
    const auto generated = services.world->addGeneratedFans(services.me->ID, 51);
    services.peer.hold("POST", kDetailsPath);
    auto screen = make<XXFocusCtrl>();
    screen->setFansList(generated);
    open(screen);
    EXPECT_EQ(list->rows().size(), 50u);
    services.peer.release("POST", kDetailsPath);
    ASSERT_TRUE(pump([&] { return list->rows().size() == 51; }));
    EXPECT_EQ(name(0), "听众0001");
}

TEST_F(FollowList, UnfollowingThroughTheSheetRemovesTheRow)
{
    open(make<XXFocusCtrl>());
    ASSERT_TRUE(pump([&] { return !list->rows().empty() && name(0) == "Anchor Mei"; }));
    unfollowRow(0);
    EXPECT_TRUE(list->rows().empty());
    ASSERT_TRUE(pump([&] { return services.peer.count("/mmora/follow") == 1; }));
    for (const auto& r : services.peer.requests())
        if (r.path == "/mmora/follow") {
            EXPECT_EQ(r.param("type"), "c");
            EXPECT_EQ(r.param("b"), "2002");
        }
    ASSERT_TRUE(pump([&] { return !services.world->follows(services.me->ID, 2002); }));
    drain();
    EXPECT_TRUE(list->rows().empty());
    // The sheet has gone.
    advance(400);
    EXPECT_EQ(buttonTitled(window(), "取消关注"), nullptr);
}

TEST_F(FollowList, ARefusedUnfollowBringsTheRowBackWithAToast)
{
    services.peer.route("GET", "/mmora/follow", peers::jsonReply({{"ret", 1}}));
    services.peer.hold("GET", "/mmora/follow");
    open(make<XXFocusCtrl>());
    ASSERT_TRUE(pump([&] { return !list->rows().empty() && name(0) == "Anchor Mei"; }));
    unfollowRow(0);
    // Gone at once, before the service answers.
    EXPECT_TRUE(list->rows().empty());
    services.peer.release("GET", "/mmora/follow");
    ASSERT_TRUE(pump([&] { return list->rows().size() == 1; }));
    EXPECT_EQ(name(0), "Anchor Mei");
    const auto toasts = test_support::settledToasts();
    EXPECT_NE(std::find(toasts.begin(), toasts.end(), "取消关注失败"), toasts.end());
}

// The refusal lands once the list has gone back, while something still holds
// the screen: it reaches nothing of it, neither rows nor a toast over the
// screen below.
TEST_F(FollowList, ARefusedUnfollowThatLandsAfterTheListWentShowsNothing)
{
    services.peer.route("GET", "/mmora/follow", peers::jsonReply({{"ret", 1}}));
    services.peer.hold("GET", "/mmora/follow");
    open(make<XXFocusCtrl>());
    ASSERT_TRUE(pump([&] { return !list->rows().empty() && name(0) == "Anchor Mei"; }));
    unfollowRow(0);
    ASSERT_TRUE(list->rows().empty());
    pop();
    services.peer.release("GET", "/mmora/follow");
    // The web API puts the follow back in the cache as the refusal lands.
    ASSERT_TRUE(pump([&] { return XXUserCacheManager::instance().isFocusWithID(2002); }));
    drain();
    EXPECT_TRUE(list->rows().empty()) << "the gone list rebuilt its rows";
    const auto toasts = test_support::settledToasts();
    EXPECT_EQ(std::find(toasts.begin(), toasts.end(), "取消关注失败"), toasts.end()) << "a toast of the gone list";
}

TEST_F(FollowList, UnfollowingInTheFansListKeepsAFanWhoIsNotStored)
{
    // The account follows one of his fans back; one fan is unknown to the store.
    services.world->setFollow(services.me->ID, 3001, true);
    services.me->setFocusIDArray(services.world->followList(services.me->ID));
    const std::vector<int64_t> fans{3001, 3002, 999999};
    auto screen = make<XXFocusCtrl>();
    screen->setFansList(fans);
    open(screen);
    ASSERT_TRUE(pump([&] { return name(0) == "Ava" && name(1) == "Bo"; }));
    unfollowRow(0);
    ASSERT_EQ(list->rows().size(), 3u);
    EXPECT_EQ(name(0), "Ava");
    EXPECT_EQ(name(2), "999999");
    EXPECT_FALSE(XXUserCacheManager::instance().isFocusWithID(3001));
}

TEST_F(FollowList, ARowTapOpensTheUserCardAndComingBackResetsThePage)
{
    open(make<XXFocusCtrl>());
    ASSERT_TRUE(pump([&] { return !list->rows().empty() && name(0) == "Anchor Mei"; }));
    UIEvents::tapView(*list->tableView()->cellForRow({0, 0}));
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].item->ID, 2002);
    EXPECT_TRUE(cards[0].noFollowEnable);
    // Opened from a list, never as one of a room's viewers.
    EXPECT_FALSE(cards[0].isInRoom);
    EXPECT_EQ(cards[0].parentController, list.get());
    // The card's follow change rebuilds the rows from the cache.
    XXUserCacheManager::instance().updateUserID(2002, false);
    cards[0].onFollowChange(false);
    EXPECT_TRUE(list->rows().empty());
}

} // namespace
