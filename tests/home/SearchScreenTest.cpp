// The user search against a loopback list service: a search per change of
// the text, the latest text's reply deciding the list, pages of ten, the
// empty and failed results, the clear control, a row opening the card, and
// a key of URL-special characters.
#include "HomeFixture.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UserCardOpener.h"
#include "home/XXSearchCtrl.h"
#include "platform/HttpInFlight.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "support/LoopbackServices.h"

#include <condition_variable>
#include <mutex>

using namespace ui;

namespace {

// Shared by the route and by searches(), so the requests counted are the ones this handler
// answers.
constexpr const char* kSearchPath = "/cgi-bin/search_user.fcgi";

// A gate the peer's thread waits at until the test opens it.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    void wait()
    {
        std::unique_lock guard(lock);
        // The predicate lets a handler that arrives after release() pass at once, and keeps a
        // spurious wake from opening the gate. The 30 second limit frees the peer's thread even if
        // a test never releases it.
        changed.wait_for(guard, std::chrono::seconds(30), [this] { return open; });
    }
    void release()
    {
        std::lock_guard guard(lock);
        // Set under the lock, so a waiter between checking the flag and going to sleep cannot miss
        // the notification. Nothing closes the gate again.
        open = true;
        changed.notify_all();
    }
};

class SearchScreen : public home_test::HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        services.start();
        // Twenty-five fans named "Fan 1" to "Fan 25" (ids 4001..4025), found
        // by name and paged by "skip" and "max"; the key "1" waits at the gate.
        services.peer.route("GET", kSearchPath, [gate = gate](const peers::HttpPeerRequest& r) {
            const std::string key = r.param("key");
            if (key == "1" && gate)
                gate->wait();
            nlohmann::json list = nlohmann::json::array();
            // A request that leaves out the paging parameters gets the first ten matches.
            const int64_t skip = peers::number(r, "skip").value_or(0), max = peers::number(r, "max").value_or(10);
            int64_t index = 0;
            for (int n = 1; n <= 25; ++n) {
                const std::string name = "Fan " + std::to_string(n);
                // A plain substring match: "1" finds twelve names (Fan 1, 10 to 19 and 21), "12"
                // finds just Fan 12.
                if (name.find(key) == std::string::npos)
                    continue;
                // The index counts matches and not fans, so paging runs over the filtered list.
                // For the key "1", a skip of 10 leaves indexes 10 and 11, which are Fan 19 and Fan
                // 21.
                if (index >= skip && index < skip + max)
                    list.push_back({{"user_id", 4000 + n}, {"nick_nm", name}, {"photo_num", 0}});
                ++index;
            }
            return peers::jsonReply({{"result", true}, {"list", list}});
        });
        // Records the cards instead of opening them. The lambda captures the fixture, so TearDown
        // has to replace it before the fixture goes away.
        UserCardOpener::setOpener([this](const UserCardOpener::Card& card) { cards.push_back(card); });
        auto root = make<BSViewController>();
        nav = make<BSNavigationController>(root);
        window().setRootViewController(nav);
        advance(10);
        search = make<XXSearchCtrl>();
        nav->pushViewController(search, true);
        // The push is animated, so time is moved on before a test starts typing.
        advance(500);
    }
    void TearDown() override
    {
        // Comes first, so a handler still waiting at the gate can finish and doesn't hold up
        // stopping the services.
        gate->release();
        UserCardOpener::setOpener({});
        services.stop();
        HomeTest::TearDown();
    }
    // Runs the main loop while waiting, as replies are handed to the screen there. Tests assert
    // the result, so a condition that isn't met within 30 seconds fails them.
    static bool pump(const std::function<bool()>& pred) { return loop().runUntil(pred, std::chrono::seconds(30)); }
    // The condition never holds, so the loop runs for the full 300 milliseconds. Tests use it
    // before asserting that no further request was sent.
    static void drain() { loop().runUntil([] { return false; }, std::chrono::milliseconds(300)); }
    std::vector<peers::HttpPeerRequest> searches() const
    {
        std::vector<peers::HttpPeerRequest> out;
        for (const auto& r : services.peer.requests())
            if (r.path == kSearchPath)
                out.push_back(r);
        return out;
    }
    std::vector<std::string> rowNames()
    {
        std::vector<std::string> names;
        auto& table = *search->tableView();
        for (size_t row = 0; row < table.numberOfRows(0); ++row) {
            auto cell = std::dynamic_pointer_cast<XXSearchCell>(table.cellForRow({0, row}));
            // A row without the expected cell or user still yields an entry, so the number of
            // names matches the number of rows and the odd one shows in the comparison.
            names.push_back(cell && cell->user() ? cell->user()->name() : "?");
        }
        return names;
    }
    // Drags the list upwards past its end, as a finger pulls for more.
    void pullPastTheEnd()
    {
        // The pan takes window coordinates, hence the conversion. The finger starts 40 points
        // above the list's lower edge and ends 40 below its top, staying inside the list.
        const Rect frame = search->tableView()->convertRectTo(search->tableView()->bounds(), nullptr);
        UIEvents::pan(window(), Point{frame.midX(), frame.maxY() - 40}, Point{frame.midX(), frame.y() + 40}, 10);
        advance(600);
    }
    std::vector<std::string> toasts() { return ToastCenter::defaultCenter().history(); }

    // GoogleTest builds a new fixture for each test, so every test starts with a closed gate. A
    // test that searches for exactly "1" and needs the reply has to release it.
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    test_support::LoopbackServices services;
    std::vector<UserCardOpener::Card> cards;
    std::shared_ptr<BSNavigationController> nav;
    std::shared_ptr<XXSearchCtrl> search;
};

} // namespace

TEST_F(SearchScreen, TheLatestTextsReplyDecidesTheList)
{
    EXPECT_TRUE(search->textField()->isFirstResponder()) << "the box takes the keyboard at once";
    UIEvents::typeText("1");
    // The question for "1" has reached the service and waits there; it wakes
    // no main loop, so it is waited for on the service's side.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The wait counts requests to any path, so searches() is checked again after each one. Short
    // waits of 50 milliseconds keep the ten second limit effective.
    while (searches().empty() && std::chrono::steady_clock::now() < end)
        services.peer.waitForRequests(services.peer.requests().size() + 1, std::chrono::milliseconds(50));
    ASSERT_EQ(searches().size(), 1u);
    UIEvents::typeText("2");
    // The text is now "12", and its reply must get through while the handler for "1" is still
    // blocked, so the peer has to serve the two at the same time.
    ASSERT_TRUE(pump([&] { return rowNames() == std::vector<std::string>{"Fan 12"}; }));
    EXPECT_GE(platform::httpRequestsInFlight(), 1) << "the reply to \"1\" is still to come";
    gate->release();
    // Every reply has been handed to the screen.
    ASSERT_TRUE(pump([] { return platform::httpRequestsInFlight() == 0; }));
    // Means something only after the wait for zero requests in flight. Checked earlier, it could
    // pass simply because the late reply had not arrived.
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Fan 12"}) << "the reply to \"1\" came last and was dropped";
    const auto sent = searches();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].param("key"), "1");
    EXPECT_EQ(sent[1].param("key"), "12");
    EXPECT_EQ(sent[1].param("skip"), "0");
    EXPECT_EQ(sent[1].param("max"), "10");
    EXPECT_EQ(sent[1].param("uid"), "1001");
    EXPECT_TRUE(search->blank()->isHidden());
}

TEST_F(SearchScreen, AFullPagePulledPastItsEndAsksForTheNextTen)
{
    gate->release();
    UIEvents::typeText("1");
    // The key has twelve matches, so the first page is full and leaves two for the pull, making 12
    // rows.
    ASSERT_TRUE(pump([&] { return rowNames().size() == 10; }));
    renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/search_results.png");
    pullPastTheEnd();
    ASSERT_TRUE(pump([&] { return search->tableView()->numberOfRows(0) == 12; }));
    const auto sent = searches();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].param("key"), "1");
    EXPECT_EQ(sent[1].param("skip"), "10");
    EXPECT_EQ(search->page(), 2);
}

TEST_F(SearchScreen, NoMatchShowsTheEmptyTextAndOffersNoMore)
{
    UIEvents::typeText("zzz");
    ASSERT_TRUE(pump([&] { return !search->blank()->isHidden(); }));
    EXPECT_EQ(search->blank()->text(), "没有找到您搜索的信息");
    EXPECT_EQ(search->tableView()->numberOfRows(0), 0u);
    // The pull would ask for a next page if the empty list allowed it, and drain() gives such a
    // request time to show up.
    pullPastTheEnd();
    drain();
    EXPECT_EQ(searches().size(), 1u) << "no load-more on an empty list";
}

TEST_F(SearchScreen, AFailedSearchToastsAndShowsTheEmptyText)
{
    gate->release();
    UIEvents::typeText("Fan");
    // The list has to be filled first, or the zero rows at the end would not show that the failure
    // emptied it.
    ASSERT_TRUE(pump([&] { return rowNames().size() == 10; }));
    services.peer.fail("GET", kSearchPath, peers::HttpPeerFailure::ServerError);
    UIEvents::typeText("x");
    ASSERT_TRUE(pump([&] { return !toasts().empty(); }));
    EXPECT_EQ(toasts(), std::vector<std::string>{"网络连接异常"});
    EXPECT_FALSE(search->blank()->isHidden());
    EXPECT_EQ(search->tableView()->numberOfRows(0), 0u);
}

TEST_F(SearchScreen, ClearingTheFieldSendsNothingAndKeepsTheList)
{
    gate->release();
    UIEvents::typeText("Fan 2");
    ASSERT_TRUE(pump([&] { return rowNames().size() == 7; })); // Fan 2, 20..25
    UIView* clear = search->textField()->rightView().get();
    ASSERT_TRUE(clear);
    EXPECT_FALSE(clear->isHidden());
    UIEvents::tapView(*clear);
    EXPECT_EQ(search->textField()->text(), "");
    EXPECT_TRUE(clear->isHidden());
    // Deleting by hand to nothing sends nothing either.
    UIEvents::typeText("F");
    // Exactly two searches, "Fan 2" and "F", prove that the tap on the clear control sent none.
    // "F" matches all 25 fans, so a full page of ten arrives.
    ASSERT_TRUE(pump([&] { return searches().size() == 2 && rowNames().size() == 10; }));
    UIEvents::deleteBackward();
    drain();
    EXPECT_EQ(searches().size(), 2u);
    EXPECT_EQ(rowNames().size(), 10u);
    EXPECT_TRUE(clear->isHidden());
}

TEST_F(SearchScreen, ARowTapClosesTheKeyboardAndOpensTheCard)
{
    gate->release();
    UIEvents::typeText("Fan 25");
    ASSERT_TRUE(pump([&] { return rowNames() == std::vector<std::string>{"Fan 25"}; }));
    EXPECT_TRUE(UIView::isKeyboardVisible());
    auto cell = search->tableView()->cellForRow({0, 0});
    // The point lies inside the cell and is converted to window coordinates, so the tap goes
    // through the window's hit testing like a finger's.
    UIEvents::tap(window(), cell->convertPointTo(Point{100, 28}, nullptr));
    EXPECT_FALSE(UIView::isKeyboardVisible());
    ASSERT_EQ(cards.size(), 1u);
    // Fan 25 has the id 4000 + 25.
    EXPECT_EQ(cards[0].item->ID, 4025);
    EXPECT_TRUE(cards[0].noFollowEnable);
    EXPECT_FALSE(cards[0].isInRoom);
    EXPECT_EQ(cards[0].parentController, search.get());
}

TEST_F(SearchScreen, AKeyOfUrlSpecialCharactersArrivesAsOneParameter)
{
    // Sent unescaped, the "&" would start a second parameter named b and the "#" would cut off the
    // rest of the query, so the max check below also covers what follows the key.
    UIEvents::typeText("a&b=c#中");
    // Waits for the request and not for rows, because no fan's name contains this key.
    ASSERT_TRUE(pump([&] { return searches().size() == 1; }));
    const auto sent = searches()[0];
    EXPECT_EQ(sent.param("key"), "a&b=c#中");
    EXPECT_EQ(sent.param("b"), "") << "no parameter of its own";
    EXPECT_EQ(sent.param("max"), "10");
}
