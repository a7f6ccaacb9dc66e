// The people list's row against the demo world's follow service: what a
// user fills in, the follow button's tap before and after the service
// answers (and when it refuses), the rows that only tell their delegate, and
// a fan count that arrives after the row was refilled.
#include "../widgets/WidgetFixture.h"

#include "app_kit/lists/XXSearchCell.h"
#include "model/XXUserCacheManager.h"
#include "platform/ui/UIEvents.h"
#include "support/LoopbackServices.h"
#include "support/TempAppHome.h"

#include <gtest/gtest.h>

#include <array>

using namespace ui;

namespace {

// Initialised at namespace scope, so the temporary home is in place before the first test's SetUp
// starts the services.
const auto& kHome = test_support::TempAppHome::install("velmora-lists");

std::array<int, 3> rgbOf(const ui::Color& c)
{
    // Adding 0.5 before the cut to int rounds to the nearest step. A channel stored as slightly
    // under 58/255 would otherwise come out as 57. Alpha is left out.
    return {int(c.red * 255 + 0.5), int(c.green * 255 + 0.5), int(c.blue * 255 + 0.5)};
}

std::shared_ptr<VMUserItem> userOf(int64_t id, std::string name)
{
    auto user = std::make_shared<VMUserItem>();
    user->ID = id;
    user->setName(std::move(name));
    return user;
}

// Takes users but leaves the room method as the base class has it, so it serves as the delegate
// that does not handle rooms.
class RecordingDelegate : public un_focus_delegate {
public:
    void onNoFocusWithUser(const std::shared_ptr<VMUserItem>& user) override { unfocused.push_back(user->ID); }
    std::vector<int64_t> unfocused;
};

class RoomAwareDelegate : public RecordingDelegate {
public:
    void onNoFollowHome(const std::shared_ptr<XXHomeObj>& room) override { uncollected.push_back(room->ID); }
    std::vector<int64_t> uncollected;
};

class SearchCellTest : public widget_test::WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The services start after the base set-up and stop before the base tear-down, so they run
        // only while the fixture around them stands.
        services.start();
        // Twelve fans for everyone, whatever the world holds.
        services.peer.route("GET", "/mmora/fansnum", [](const peers::HttpPeerRequest&) {
            return peers::jsonReply({{"ret", 0}, {"con", 12}});
        });
    }
    void TearDown() override
    {
        services.stop();
        WidgetTest::TearDown();
    }
    // Filling the cell also asks the service for the user's fan count, which arrives later through
    // the main loop. Rows made in one test share a frame, so a later one lies over an earlier one;
    // the tests tap a row before they make the next.
    std::shared_ptr<XXSearchCell> row(std::shared_ptr<VMUserItem> user)
    {
        auto cell = make<XXSearchCell>();
        cell->setFrame(Rect(0, 100, mainScreenBounds().width(), 57.5));
        screen->view().addSubview(cell);
        cell->makeDataWithUser(std::move(user));
        return cell;
    }
    static bool pump(const std::function<bool()>& pred)
    {
        // Returns as soon as the predicate holds; the thirty seconds are spent only when it never
        // does, and the result is then false.
        return loop().runUntil(pred, std::chrono::seconds(30));
    }
    static std::string fans(XXSearchCell& cell)
    {
        // Finds the label by its text, since the cell is searched from outside; a row without such
        // a label gives an empty string.
        for (auto& v : cell.contentView().subviews())
            if (auto* label = v->as<UILabel>(); label && label->text().find("粉丝") != std::string::npos)
                return label->text();
        return {};
    }
    static std::string name(XXSearchCell& cell)
    {
        // The name label is known by its top edge alone, so moving it from y = 12 in the cell
        // makes this return an empty string.
        for (auto& v : cell.contentView().subviews())
            if (auto* label = v->as<UILabel>(); label && label->frame().y() == 12)
                return label->text();
        return {};
    }
    // Follows and unfollows both go to this path, so the count covers the two.
    size_t followRequests() const { return services.peer.count("/mmora/follow"); }

    test_support::LoopbackServices services;
};

} // namespace

TEST_F(SearchCellTest, AUserRowShowsHisNameOrIdAndTheFansTheServiceCounts)
{
    auto named = row(userOf(2001, "Anchor Lin"));
    auto unnamed = row(userOf(3007, ""));
    // Holds without a race: nothing has run the main loop since the rows were filled, so no answer
    // can have landed.
    EXPECT_EQ(fans(*named), "0 粉丝") << "before the count arrives";
    ASSERT_TRUE(pump([&] { return fans(*named) == "12 粉丝" && fans(*unnamed) == "12 粉丝"; }));
    EXPECT_EQ(name(*named), "Anchor Lin");
    // An empty name is replaced by the user's ID in digits.
    EXPECT_EQ(name(*unnamed), "3007");
    // 2002 is followed in the world, 2001 is not.
    EXPECT_EQ(named->focusBtn()->currentTitle(), "关注");
    EXPECT_EQ(row(userOf(2002, "Anchor Mei"))->focusBtn()->currentTitle(), "已关注");
}

TEST_F(SearchCellTest, FollowingCountsAtOnceAndTheServiceKeepsIt)
{
    auto cell = row(userOf(2001, "Anchor Lin"));
    ASSERT_TRUE(pump([&] { return fans(*cell) == "12 粉丝"; }));
    UIEvents::tapView(*cell->focusBtn());
    // Before the service has answered (its answer can only land through the main loop).
    EXPECT_EQ(fans(*cell), "13 粉丝");
    EXPECT_EQ(cell->focusBtn()->currentTitle(), "已关注");
    EXPECT_EQ(rgbOf(*cell->focusBtn()->backgroundColor()), (std::array<int, 3>{176, 58, 219}));
    // The row changed on the tap alone, so the follow is looked up in the service's world to see
    // that it was really sent.
    ASSERT_TRUE(pump([&] { return services.world->follows(services.me->ID, 2001); }));
    // The predicate never holds, so this just runs the loop for 300 ms. An answer that counted the
    // follow a second time would show here as 14.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(fans(*cell), "13 粉丝");
    EXPECT_EQ(cell->focusBtn()->currentTitle(), "已关注");
    EXPECT_TRUE(XXUserCacheManager::instance().isFocusWithID(2001));
    EXPECT_TRUE(ToastCenter::defaultCenter().history().empty());
}

TEST_F(SearchCellTest, TheViewersOwnRowDoesNothing)
{
    auto cell = row(userOf(services.me->ID, "Sandbox user"));
    ASSERT_TRUE(pump([&] { return fans(*cell) == "12 粉丝"; }));
    UIEvents::tapView(*cell->focusBtn());
    EXPECT_EQ(cell->focusBtn()->currentTitle(), "关注");
    EXPECT_EQ(fans(*cell), "12 粉丝");
    // Gives a request sent by mistake time to reach the service before the count is read.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(followRequests(), 0u);
}

TEST_F(SearchCellTest, WithADelegateAFollowedRowOnlyTellsIt)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    auto followed = row(userOf(2002, "Anchor Mei"));
    followed->setUnfocusDelegate(delegate);
    UIEvents::tapView(*followed->focusBtn());
    EXPECT_EQ(delegate->unfocused, std::vector<int64_t>{2002});
    // The row leaves its look alone: with a delegate set, ending the follow is the delegate's
    // decision.
    EXPECT_EQ(followed->focusBtn()->currentTitle(), "已关注");

    // A row not followed still follows by itself.
    auto other = row(userOf(2001, "Anchor Lin"));
    other->setUnfocusDelegate(delegate);
    UIEvents::tapView(*other->focusBtn());
    EXPECT_EQ(other->focusBtn()->currentTitle(), "已关注");
    EXPECT_EQ(delegate->unfocused, std::vector<int64_t>{2002});
    // The request arrives some time after the tap, so its count is waited for and not read at
    // once.
    ASSERT_TRUE(pump([&] { return followRequests() == 1; }));
}

TEST_F(SearchCellTest, ARoomRowReachesOnlyADelegateThatTakesRooms)
{
    auto room = std::make_shared<XXHomeObj>();
    room->ID = 80001;
    room->aud = 128;
    room->dpic = "80001.jpg";
    room->setUser(userOf(2001, "Anchor Lin"));
    auto cell = make<XXSearchCell>();
    cell->setFrame(Rect(0, 100, mainScreenBounds().width(), 57.5));
    screen->view().addSubview(cell);
    cell->makeDataWithHomeObj(room);
    // The getter gives the button a user's look again, so the row's own button is read.
    UIButton* button = nullptr;
    // Picks the button by its width, the one trait known from outside. The loop does not stop at a
    // match, so the last button of that width is taken.
    for (auto& v : cell->contentView().subviews())
        if (auto* b = v->as<UIButton>(); b && b->frame().width() == XXSearchCell::kFocusWidth)
            button = b;
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), "已收藏");

    // At most one of the two pointers is set in a row. They have separate types because only the
    // room-aware delegate has a list of rooms to count.
    struct Row {
        const char* why;
        std::shared_ptr<RoomAwareDelegate> rooms;
        std::shared_ptr<RecordingDelegate> plain;
        size_t calls;
    };
    const Row rows[] = {
        {"no delegate", nullptr, nullptr, 0},
        {"a delegate without the room method", nullptr, std::make_shared<RecordingDelegate>(), 0},
        {"a delegate with it", std::make_shared<RoomAwareDelegate>(), nullptr, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.why);
        // With both pointers null the other branch passes an empty weak_ptr, which is how the
        // first row runs without a delegate.
        if (r.rooms)
            cell->setUnfocusDelegate(r.rooms);
        else
            cell->setUnfocusDelegate(std::weak_ptr<un_focus_delegate>(r.plain));
        UIEvents::tapView(*button);
        EXPECT_EQ(r.rooms ? r.rooms->uncollected.size() : 0u, r.calls);
        if (r.plain) {
            // A room must not be reported as a user either, although the room here does carry one.
            EXPECT_TRUE(r.plain->unfocused.empty());
        }
        EXPECT_EQ(button->currentTitle(), "已收藏");
    }
    EXPECT_EQ(followRequests(), 0u);
}

TEST_F(SearchCellTest, ALateFanCountStaysOffARefilledRow)
{
    // Held before the row is made, so that the first count stays unanswered while the row is
    // filled again.
    services.peer.hold("GET", "/mmora/fansnum");
    auto cell = row(userOf(2001, "Anchor Lin"));
    // Waits until the request for 2001 has reached the service; without this the refill could come
    // before it and the answer would not be late.
    ASSERT_TRUE(services.peer.waitForRequests(1, std::chrono::seconds(30)));
    services.peer.route("GET", "/mmora/fansnum", [](const peers::HttpPeerRequest& r) {
        // The replies differ by user, so the number shown tells whose answer reached the row: 12
        // for 2001, 5 for anyone else.
        return peers::jsonReply({{"ret", 0}, {"con", r.param("a") == "2001" ? 12 : 5}});
    });
    cell->makeDataWithUser(userOf(3001, "Ava"));
    services.peer.release("GET", "/mmora/fansnum");
    ASSERT_TRUE(pump([&] { return services.peer.count("/mmora/fansnum") == 2 && fans(*cell) == "5 粉丝"; }));
    // The answer for 2001 may land after the one for 3001, so the loop runs on a little; a row
    // that took it would turn to 12.
    loop().runUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(fans(*cell), "5 粉丝");
    EXPECT_EQ(name(*cell), "Ava");
}

TEST_F(SearchCellTest, ARefusedFollowTurnsTheRowBackWithAToast)
{
    // Any follow is now refused: ret is 3 where the successful replies above carry 0.
    services.peer.route("GET", "/mmora/follow",
                        [](const peers::HttpPeerRequest&) { return peers::jsonReply({{"ret", 3}}); });
    auto cell = row(userOf(2001, "Anchor Lin"));
    ASSERT_TRUE(pump([&] { return fans(*cell) == "12 粉丝"; }));
    UIEvents::tapView(*cell->focusBtn());
    // The count first goes from 12 to 13 on the tap, and the refusal then takes it back to 12,
    // along with the title and the cached follow.
    EXPECT_EQ(fans(*cell), "13 粉丝");
    ASSERT_TRUE(pump([&] { return fans(*cell) == "12 粉丝"; }));
    EXPECT_EQ(cell->focusBtn()->currentTitle(), "关注");
    EXPECT_FALSE(XXUserCacheManager::instance().isFocusWithID(2001));
    ASSERT_EQ(ToastCenter::defaultCenter().history().size(), 1u);
    EXPECT_FALSE(ToastCenter::defaultCenter().history()[0].empty());

    // An unfollow that does not reach the service turns back the same way;
    // the first toast has gone by then, so the second shows at once.
    advance(5000);
    services.peer.fail("GET", "/mmora/follow", peers::HttpPeerFailure::ServerError);
    auto followed = row(userOf(2002, "Anchor Mei"));
    ASSERT_TRUE(pump([&] { return fans(*followed) == "12 粉丝"; }));
    UIEvents::tapView(*followed->focusBtn());
    // An unfollow counts down at once, 12 - 1 = 11, before the failure is known.
    EXPECT_EQ(fans(*followed), "11 粉丝");
    EXPECT_EQ(followed->focusBtn()->currentTitle(), "关注");
    // The history keeps the first toast after it has left the screen, so the second one makes two.
    ASSERT_TRUE(pump([&] { return ToastCenter::defaultCenter().history().size() == 2; }));
    EXPECT_EQ(fans(*followed), "12 粉丝");
    EXPECT_EQ(followed->focusBtn()->currentTitle(), "已关注");
    EXPECT_EQ(ToastCenter::defaultCenter().history().back(), "网络连接失败，请检查网络设置");
}

