// The HTTP core's older side services against the demo world's services peer:
// the list service's XML lists and room address lookup, the anchor index and
// the parallel search, the version check, the recommendation files and the
// bounded retries, each answered as those services answer.
#include "ServicePeerFixture.h"

#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMHotUserItem.h"
#include "model/VMHotUserThemeItem.h"
#include "model/VMRecentItem.h"
#include "model/VMRecommentAppItem.h"
#include "model/VMRoomItem.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "web_api/ServerURL.h"
#include "web_api/VMOlderServiceClient.h"
#include "web_api/VMRoomLoginLink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <mutex>

using namespace std::chrono_literals;
using nlohmann::json;
using peers::HttpPeerFailure;
using peers::HttpPeerReply;

namespace {

// What the screen delegate heard from the older services.
class RecordingScreen : public VMWebClientDelegate {
public:
    // An empty optional is kept as it came, so a test can tell an ask that found or reached
    // nothing from one answered with a list.
    void OnSearchIDResult(const std::optional<RoomList>& rooms) override { searchId.push_back(rooms); }
    void OnSearchNameResult(const std::optional<RoomList>& rooms) override { searchName.push_back(rooms); }
    void OnRoomTopCountList(const std::optional<RoomList>& rooms) override { top.push_back(rooms); }
    // The two halves of one search stay paired, so a test can see that rooms and anchors were told
    // in the same call.
    void OnSearchRoomAndAnchorsResult(const RecentList& r, const RecentList& a) override
    {
        searches.push_back({r, a});
    }
    // Three outcomes stay apart here: an empty optional for a failed ask, an empty vector for an
    // answer without themes, and a filled vector.
    void OnAnchorsThemeList(const std::optional<std::vector<std::shared_ptr<VMHotUserThemeItem>>>& t) override
    {
        themes.push_back(t);
    }
    void OnStoreAnchorsType(int32_t type, bool ok, const std::string& message) override
    {
        stores.push_back({type, ok, message});
    }
    void OnVersionUpdate(const std::string& content, int32_t type) override { versions.push_back({content, type}); }
    void OnActivityList(bool ok) override { activities.push_back(ok); }
    void OnPopularityAnchorList(const json& anchors) override { popular.push_back(anchors); }
    void OnRecommentAppList(const std::vector<std::shared_ptr<VMRecommentAppItem>>& a) override { apps.push_back(a); }
    void OnGetRoomInfo(const std::map<std::string, std::string>& info) override { roomInfo.push_back(info); }
    // The calls that write to events share one log, which lets a test check their order across
    // different calls, as in "store", "recent", "status 1".
    void OnNetWorkStatus(int32_t status) override { events.push_back("status " + std::to_string(status)); }
    void OnStoreRoomListRefresh() override { events.push_back("store"); }
    void OnRecentRoomListRefresh() override { events.push_back("recent"); }
    void OnVIPInfoUpdateSuc() override { events.push_back("vip"); }
    void OnRecommentRoomList() override { events.push_back("recommended"); }
    // The four anchor calls share one log, so each entry carries a label naming its call; this one
    // adds the theme, as in "theme 11".
    void OnAnchorsList(const AnchorList& a, const std::string& theme) override { anchorLists.push_back({"theme " + theme, a}); }
    void OnTopAnchorsResult(const AnchorList& a) override { anchorLists.push_back({"top", a}); }
    void OnAnchorsSearchNameResult(const AnchorList& a) override { anchorLists.push_back({"search", a}); }
    void OnAnchorsSearchOnLine(const AnchorList& a) override { anchorLists.push_back({"online", a}); }
    std::vector<std::pair<std::string, AnchorList>> anchorLists;
    // Both values are written as JSON text, so a string keeps its quotes: code 1 with msg "ok" is
    // logged as problem 1 "ok", quotes included.
    void OnProblemResult(const json& code, const json& msg) override
    {
        events.push_back("problem " + code.dump() + " " + msg.dump());
    }
    // The prefixes keep the hall and anchor words apart, as the two replies may carry the same
    // list and come in either order.
    void OnSearchHotWord(const json& words) override { events.push_back("hall words " + words.dump()); }
    void OnSearchAnchorsHotWord(const json& words) override { events.push_back("anchor words " + words.dump()); }
    std::vector<std::string> events;

    // Entries are added and not overwritten, so size() counts the answers and tests wait for it to
    // grow.
    std::vector<std::optional<RoomList>> searchId, searchName, top;
    std::vector<std::pair<RecentList, RecentList>> searches;
    std::vector<std::optional<std::vector<std::shared_ptr<VMHotUserThemeItem>>>> themes;
    struct Store {
        int32_t type;
        bool ok;
        std::string message;
    };
    std::vector<Store> stores;
    std::vector<std::pair<std::string, int32_t>> versions;
    std::vector<bool> activities;
    std::vector<json> popular;
    std::vector<std::vector<std::shared_ptr<VMRecommentAppItem>>> apps;
    std::vector<std::map<std::string, std::string>> roomInfo;
};

// The room client as the address lookup reaches it.
class RecordingRoomClient : public VMRoomLoginLink {
public:
    // Not recorded: the tests below look at entered and at the two failure lists.
    bool liveZovuUserLoginRoom(const json&) override { return false; }
    void enterRoom() override { ++entered; }
    // Kept apart from loginFailures because the address lookup fails in two ways: a reply without
    // a usable address comes here, a refused connection goes to OnLoginRoomFailed with a code.
    void onGetRoomLoginInfoFailed(const std::string& text) override { infoFailures.push_back(text); }
    void OnLoginRoomFailed(int32_t code, const std::string& text) override { loginFailures.push_back({code, text}); }

    int entered = 0;
    std::vector<std::string> infoFailures;
    std::vector<std::pair<int32_t, std::string>> loginFailures;
};

// Points the shared clients at the peer and puts recorders in the place of the screen and the room
// client. A test asks through older(), runs the main loop with pump until the recorder has grown,
// then compares what was heard with the demo world and with the requests the peer kept.
class OlderServiceTest : public ServicePeerTest {
protected:
    // The base set-up comes first, since the lines after it use the world and the peer.
    void SetUp() override
    {
        ServicePeerTest::SetUp();
        // This address and port are what the list service's replies carry; the top list and room
        // address tests expect them back.
        m_world->setRoomServer("127.0.0.1", 41234);
        // The root is given with its slash, since callers append a path without one, as in
        // olderHost(...) + "fcgi_bin/".
        ServerURL::setOlderHosts(m_peer.url("/"));
        core().setDelegate(m_screen);
        VMRoomLoginLink::setShared(m_room);
    }
    // Clean-up belongs here and not at the end of a test, because a failed ASSERT leaves the test
    // body early. The clients and the main loop outlive the case, so a recorder, a virtual clock
    // or a host left in place would reach the next one.
    void TearDown() override
    {
        VMRoomLoginLink::setShared({});
        core().setDelegate({});
        ServicePeerTest::TearDown();
        // Done after every test, including those that left the clock alone, so none has to
        // remember it.
        platform::MainLoop::main().useVirtualClock(false);
        ServerURL::setOlderHosts("");
    }
    static VMWebClientManager& core() { return VMWebClientManager::defaultWebClient(); }
    // One instance serves all tests, so its lists, versions and retry counts carry over from case
    // to case. A test that depends on them sets them first.
    static VMOlderServiceClient& older() { return VMOlderServiceClient::defaultClient(); }
    static platform::MainLoop& loop() { return platform::MainLoop::main(); }
    size_t asked(const std::string& path) const { return m_peer.count(path); }
    // The demo rooms, in the world's order.
    std::vector<peers::WorldRoom> rooms() const { return m_world->rooms(); }

    // The fixture keeps its own reference, so the record can still be read after a test has taken
    // the screen away from the client.
    std::shared_ptr<RecordingScreen> m_screen = std::make_shared<RecordingScreen>();
    std::shared_ptr<RecordingRoomClient> m_room = std::make_shared<RecordingRoomClient>();
    // Several list asks go to this one path and differ in their query: top, peak, node_id or
    // get_node_users. A test that counts one kind must therefore filter by parameter.
    static constexpr const char* kList = "/fcgi-bin/get_listinfo.fcgi";
};

} // namespace

// --- List service ---------------------------------------------------------------------

TEST_F(OlderServiceTest, TopListHallsBecomeRoomItemsWithTheirLock)
{
    older().getRoomTopCountList(10);
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->top.empty(); }));
    ASSERT_TRUE(m_screen->top[0].has_value());
    const auto& list = *m_screen->top[0];
    const auto world = rooms();
    // Asserted before the loop, which uses the same index for both lists.
    ASSERT_EQ(list.size(), world.size());
    EXPECT_EQ(m_peer.requests().back().param("top"), "10");
    EXPECT_EQ(m_peer.requests().back().param("p_id"), "160");
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i]->ID, world[i].id);
        EXPECT_EQ(list[i]->name, world[i].title);
        EXPECT_EQ(list[i]->curUser, world[i].audience);
        EXPECT_EQ(list[i]->port, 41234);
        EXPECT_EQ(list[i]->ipString, "127.0.0.1");
        EXPECT_EQ(list[i]->picURL, "/pic/" + std::to_string(world[i].id) + ".jpg");
    }
    // The demo's second room carries property 3 (password bit set), the first 1.
    EXPECT_FALSE(list[0]->isLock);
    // Property 3 is binary 11, so the bit worth 2 is set; property 1 is binary 01 and leaves it
    // clear.
    EXPECT_TRUE(list[1]->isLock);
}

// Each row has the peer answer with a single hall that carries the row's property text, then reads
// the lock from the room item made of it.
TEST_F(OlderServiceTest, HallPropertyBitTwoLocksTheRoom)
{
    struct Row {
        const char* property;
        bool locked;
    };
    const Row rows[] = {
        {"3", true},    // password bit with another flag
        {"1", false},   // another flag only
        {"2", true},    // the password bit alone
        {"0", false},
        {"", false},    // absent: an open room
        {"x7", false},  // not a number: no flags
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.property);
        // Routing the path again replaces the reply of the row before.
        m_peer.route("GET", kList,
                     HttpPeerReply::text(std::string("<?xml version=\"1.0\"?><find_room><hall id=\"9\" name=\"n\" "
                                                     "property=\"") + row.property + "\"/></find_room>",
                                         "text/xml"));
        // Answers pile up across the rows, so a row waits for one entry more than it started with
        // and reads the last.
        const size_t before = m_screen->searchId.size();
        older().searchRoomListAccordeID(9);
        ASSERT_TRUE(web_test::pump([&] { return m_screen->searchId.size() > before; }));
        ASSERT_TRUE(m_screen->searchId.back().has_value());
        EXPECT_EQ(m_screen->searchId.back()->at(0)->isLock, row.locked);
    }
}

TEST_F(OlderServiceTest, SearchesByIdAndNameAnswerRoomsOrNothing)
{
    const auto room = rooms().back();
    older().searchRoomListAccordeID(room.id);
    older().searchRoomListAccordeID(424242);  // no such room
    // The name travels as GB18030: the peer decodes it with iconv.
    older().searchRoomListAccordeName(room.title.substr(0, 5));
    // All three answers must be in before any is looked at, since the lines below index into both
    // lists.
    ASSERT_TRUE(web_test::pump([&] { return m_screen->searchId.size() == 2 && m_screen->searchName.size() == 1; }));
    // The two answers may come back in either order.
    auto& byId = m_screen->searchId;
    // If the unknown id was answered first, the two are exchanged so that index 0 holds the known
    // room. Should both be empty, the next check fails.
    if (!byId[0])
        std::swap(byId[0], byId[1]);
    ASSERT_TRUE(byId[0].has_value());
    EXPECT_EQ(byId[0]->at(0)->ID, room.id);
    EXPECT_FALSE(byId[1].has_value());
    ASSERT_TRUE(m_screen->searchName[0].has_value());
    EXPECT_EQ(m_screen->searchName[0]->at(0)->ID, room.id);

    // A refused connection is heard the same way as an unknown room: one more call with no list.
    m_peer.fail("GET", kList, HttpPeerFailure::Refused);
    older().searchRoomListAccordeID(room.id);
    ASSERT_TRUE(web_test::pump([&] { return m_screen->searchId.size() == 3; }));
    EXPECT_FALSE(m_screen->searchId[2].has_value());
}

TEST_F(OlderServiceTest, RoomAddressFillsTheCurrentRoomAndEnters)
{
    const auto room = rooms().back();
    // The current room is set with an id and a title alone, so the address and port checked below
    // must have come from the lookup.
    m_user->setUpCurrentRoomItemWithRoomItem(VMRoomItem(room.id, room.title));
    ASSERT_TRUE(older().loginRoomWithID(room.id));
    ASSERT_TRUE(web_test::pump([&] { return m_room->entered == 1; }));
    auto current = m_user->currentRoomItem();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->ipString, "127.0.0.1");
    EXPECT_EQ(current->port, 41234);
    EXPECT_TRUE(current->isLock);
    EXPECT_TRUE(m_room->infoFailures.empty());
}

// Covers both failure calls. Replies that arrive but hold no usable address go to
// onGetRoomLoginInfoFailed; a connection that is refused goes to OnLoginRoomFailed with code 5.
// The text is the same in both.
TEST_F(OlderServiceTest, UnusableRoomAddressGivesTheFailureCall)
{
    const char* replies[] = {
        "<room_info><addr_info name=\"a\"><addr>10.0.0.1</addr><port>4000",  // cut short: not well-formed
        "<room_info><addr_info name=\"a\"><addr>10.0.0.1</addr></addr_info></room_info>",  // no port or property
        "not xml at all",
    };
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        m_peer.route("GET", kList, HttpPeerReply::text(reply, "text/xml"));
        const size_t before = m_room->infoFailures.size();
        older().getRoomIPWithRoomID(rooms().front().id);
        ASSERT_TRUE(web_test::pump([&] { return m_room->infoFailures.size() > before; }));
        EXPECT_EQ(m_room->infoFailures.back(), "进入房间失败,请您重新尝试!");
    }
    // Checked once after all rows: no partial address, such as the one without a port, may lead
    // into a room.
    EXPECT_EQ(m_room->entered, 0);

    m_peer.fail("GET", kList, HttpPeerFailure::Refused);
    older().getRoomIPWithRoomID(rooms().front().id);
    ASSERT_TRUE(web_test::pump([&] { return !m_room->loginFailures.empty(); }));
    EXPECT_EQ(m_room->loginFailures[0].first, 5);
    EXPECT_EQ(m_room->loginFailures[0].second, "进入房间失败,请您重新尝试!");
}

TEST_F(OlderServiceTest, RecommendedRoomsAreAskedAtMostOnceAnHour)
{
    // With the virtual clock an hour passes through advance(), so the limit can be tested to the
    // second without waiting.
    loop().useVirtualClock(true);
    // The time of the last ask is kept in the defaults, which outlive a test; a recent one would
    // hold back the first ask here.
    platform::UserDefaults::standard().removeObjectForKey("recommendTime");
    // The path alone is not enough to count by, as other list asks share it; the peak parameter
    // marks the recommendations.
    auto askedForPeak = [&] {
        size_t n = 0;
        for (const auto& r : m_peer.requests())
            n += r.path == kList && r.params.count("peak");
        return n;
    };
    older().getRoomListRecommendWithTID("11");
    // Waits for the stored time and not just for the request, since the stored time is what holds
    // the next asks back.
    ASSERT_TRUE(web_test::pump([&] { return platform::UserDefaults::standard().doubleForKey("recommendTime") > 0; }));
    EXPECT_EQ(askedForPeak(), 1u);

    older().getRoomListRecommendWithTID("11");
    // The second ask comes at 0 s and the third at 3600 s. Both are held back, so the gap must be
    // more than 3600 s.
    loop().advance(3600s);
    older().getRoomListRecommendWithTID("11");  // exactly an hour: not yet
    // A condition that is always false keeps the loop running for the full 100 ms, which gives an
    // unwanted request time to show up. The same form is used below wherever nothing is expected.
    web_test::pump([] { return false; }, 100ms);
    EXPECT_EQ(askedForPeak(), 1u);

    // Now 3601 s have passed since the first ask, the first whole second past the limit.
    loop().advance(1s);
    older().getRoomListRecommendWithTID("11");
    ASSERT_TRUE(web_test::pump([&] { return askedForPeak() == 2; }));
}

// One call leads to two requests: the theme list, and once that is answered, the recommendations
// for theme 11. The second is recognised by its peak parameter.
TEST_F(OlderServiceTest, ThemeListFillsTheTreeAndAsksForItsRecommendations)
{
    // With a recent time stored, the hourly limit would hold back the recommendations this test
    // waits for.
    platform::UserDefaults::standard().removeObjectForKey("recommendTime");
    older().getRoomThemeList();
    // Gives the parameter's value from the first list request that has it, or an empty string
    // while there is none, so it also serves as the condition to wait on.
    auto askedFor = [&](const char* key) {
        for (const auto& r : m_peer.requests())
            if (r.path == kList && r.params.count(key))
                return r.param(key);
        return std::string();
    };
    ASSERT_TRUE(web_test::pump([&] { return !askedFor("peak").empty(); }));
    EXPECT_EQ(askedFor("peak"), "11");
    EXPECT_EQ(m_user->themeDic.count("11"), 1u);
}

// An id holding "&" and "=" must arrive as one value. Sent unescaped, "5&top=3" would reach the
// peer as node_id=5 and a separate top=3, which is a different question to the same program.
TEST_F(OlderServiceTest, IdsCannotAddSelectorsToTheNextListRequest)
{
    // The first row asks for recommendations, which the hourly limit could otherwise hold back.
    platform::UserDefaults::standard().removeObjectForKey("recommendTime");
    struct Row {
        const char* key;
        std::function<void()> ask;
        const char* sent;
    };
    const Row rows[] = {
        {"peak", [] { older().getRoomListRecommendWithTID("11,5&top=3"); }, "11,5&top=3"},
        {"node_id", [] { older().getRoomListWithTID("5&top=3"); }, "5&top=3"},
        {"get_node_users", [] { older().getroomDynamicInfoList("5&top=3"); }, "5&top=3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // Emptied for each row, so that front() below is this row's own request.
        m_peer.clearRequests();
        row.ask();
        ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
        const auto sent = m_peer.requests().front();
        EXPECT_EQ(sent.param(row.key), row.sent);
        EXPECT_EQ(sent.params.count("top"), 0u);
        // Leaves time for this row's answer to be handled before the next row empties the list of
        // requests.
        web_test::pump([] { return false; }, 50ms);
    }
}

TEST_F(OlderServiceTest, ThemeRetriesStopAfterTheLimit)
{
    // The retries are 5 s apart on the loop's clock, so the virtual clock lets the test step
    // through them.
    loop().useVirtualClock(true);
    // Theme asks only: a good answer also asks for recommendations.
    auto themeAsks = [&] {
        size_t n = 0;
        for (const auto& r : m_peer.requests())
            n += r.path == kList && r.params.count("peak") == 0;
        return n;
    };
    // A good answer first, so earlier cases leave no count behind.
    older().getRoomThemeList();
    ASSERT_TRUE(web_test::pump([&] { return m_user->themeDic.count("11") == 1; }));
    // Later counts are taken relative to this, as the good answer above already cost one ask.
    const size_t before = themeAsks();

    m_peer.fail("GET", kList, HttpPeerFailure::ServerError);  // an error page holds no theme
    older().getRoomThemeList();
    // The expected total is limit + 1: the first ask and then limit retries.
    const size_t limit = VMOlderServiceClient::maxServiceRetries;
    // Each failure schedules the next ask 5 s on; a slow answer only delays it.
    for (size_t round = 0; round < 4 * limit && themeAsks() < before + limit + 1; ++round) {
        // Round 0 waits for the first ask, round 1 for the first retry, and so on. The wait is
        // bounded, and so is the number of rounds, so a retry that never comes ends in a failed
        // check and not in an endless loop.
        web_test::pump([&] { return themeAsks() > before + round; }, 2s);
        // The failure has to be handled before the clock moves, or the retry would not yet be
        // scheduled when the 5 s pass.
        web_test::pump([] { return false; }, 50ms);
        loop().advance(5s);
    }
    ASSERT_EQ(themeAsks(), before + limit + 1);
    // Four steps of 15 s make another minute of virtual time, enough for many retries at 5 s
    // apart. The count must not move.
    for (int i = 0; i < 4; ++i) {
        web_test::pump([] { return false; }, 100ms);
        loop().advance(15s);
    }
    web_test::pump([] { return false; }, 100ms);
    EXPECT_EQ(themeAsks(), before + limit + 1);
}

// --- Anchor index and the parallel search ------------------------------------------

TEST_F(OlderServiceTest, ParallelSearchReportsOnlyTheNewerWhenTheOlderArrivesLast)
{
    // The first search's anchor answer is held back until the second has
    // reported. The gate belongs to the peer's handler, not to this frame: the
    // peer's thread is still reading it when this test may already be over.
    struct Gate {
        // Guards open, which the test sets on its own thread while the peer's handler waits for it
        // on another.
        std::mutex lock;
        std::condition_variable changed;
        bool open = false;
        // The flag is set under the lock and stays set, so a handler that starts to wait after the
        // release goes straight through. Calling this twice does no harm, and it happens here:
        // once in the test and once from opener.
        void release()
        {
            {
                std::lock_guard guard(lock);
                open = true;
            }
            changed.notify_all();
        }
    };
    auto gate = std::make_shared<Gate>();
    // A failed assertion must not leave the handler waiting.
    std::shared_ptr<void> opener(nullptr, [gate](void*) { gate->release(); });
    // The handler takes its own reference to the gate by value, which keeps the gate alive for as
    // long as the route may still be answering.
    m_peer.route("POST", "/fcgi_bin/search_anchors.fcgi", [gate](const peers::HttpPeerRequest& r) {
        // The trailing "&" makes this match the whole key and not a longer one that begins the
        // same way.
        const bool older = r.body.find("key=Anchor&") != std::string::npos;
        if (older) {
            std::unique_lock guard(gate->lock);
            // The condition covers early wake-ups and a gate that is already open; the 10 s limit
            // ends the wait even if nobody releases it.
            gate->changed.wait_for(guard, 10s, [&] { return gate->open; });
        }
        json list = json::array({{{"id", older ? 1 : 2}, {"nk", older ? "Old" : "New"}, {"hallid", 80001}}});
        return HttpPeerReply::text(list.dump(), "application/json");
    });
    older().getSearchRoomAndAnchorsList("Anchor");
    older().getSearchRoomAndAnchorsList("Lin");
    // Counts the searches still under way: two here, and back to 0 once both have ended.
    EXPECT_EQ(older().searchCount, 2);
    // The first report has to be the search for "Lin", as the anchor half of the other is still
    // held at the gate.
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->searches.empty(); }));
    gate->release();
    // A count of 0 means the older search has ended too, so its late answer has arrived and a
    // second report would have had its chance.
    ASSERT_TRUE(web_test::pump([&] { return older().searchCount == 0; }));
    web_test::pump([] { return false; }, 100ms);
    ASSERT_EQ(m_screen->searches.size(), 1u);
    const auto& [rooms, anchors] = m_screen->searches[0];
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors[0]->name, "New");
    EXPECT_TRUE(rooms.empty());  // no demo room is called "Lin"
}

// Fills the themes through the peer, then hands in an empty list directly. The screen is told of
// the empty answer, while the themes held by the client stay.
TEST_F(OlderServiceTest, ThemeAnswerKeepsOldThemesWhenEmpty)
{
    older().getHotUserThemeList();
    ASSERT_TRUE(web_test::pump([&] { return m_screen->themes.size() == 1; }));
    ASSERT_TRUE(m_screen->themes[0].has_value());
    ASSERT_EQ(m_screen->themes[0]->size(), 1u);
    EXPECT_EQ(older().roomThemeIDList(), std::vector<std::string>{"11"});
    EXPECT_EQ(older().currentTopRoomId, rooms().front().id);

    older().OnHotUserTheme(std::string("[]"));
    // No pump is needed in between: called directly, the handler tells the screen before it
    // returns.
    ASSERT_EQ(m_screen->themes.size(), 2u);
    EXPECT_TRUE(m_screen->themes[1]->empty());
    EXPECT_EQ(older().hotUserDicTheme.count("11"), 1u);
}

// The program name in the URL decides what becomes of a reply. The one from get_index.fcgi is read
// as themes; the one from get_anchors_info.fcgi reaches no screen call here, though the request
// must still be counted as finished.
TEST_F(OlderServiceTest, BlockRequestsReadOnlyTheAnchorThemes)
{
    const std::string base = ServerURL::olderHost("VMAnchorIndexHost") + "fcgi_bin/";
    // The order matters, since the body is compared as one string: ver first, then pid.
    const platform::HttpFields fields{{"ver", core().currentVersion}, {"pid", "160"}};
    older().APIBlock(base + "get_index.fcgi", fields);
    ASSERT_TRUE(web_test::pump([&] { return m_screen->themes.size() == 1; }));
    ASSERT_TRUE(m_screen->themes[0].has_value());
    EXPECT_EQ(older().roomThemeIDList(), std::vector<std::string>{"11"});
    // The body as the anchor index reads it.
    EXPECT_EQ(m_peer.requests().back().body, "&ver=" + core().currentVersion + "&pid=160");

    // Another program's reply is not used, and the request still ends.
    older().APIBlock(base + "get_anchors_info.fcgi", fields);
    ASSERT_TRUE(m_peer.waitForRequests(2, 5s));
    // Nothing is told to the screen for this reply, so the count of block requests is the sign
    // that it has ended.
    ASSERT_TRUE(web_test::pump([&] { return core().blockRequestCount() == 0; }));
    web_test::pump([] { return false; }, 50ms);
    EXPECT_EQ(m_screen->themes.size(), 1u);
}

TEST_F(OlderServiceTest, CoreEventsReachTheScreenOnTheMainThreadLater)
{
    // Sent from another thread, as the account service does.
    std::thread sender([] {
        core().OnStoreRoomListRefresh();
        core().OnRecentRoomListRefresh();
        core().OnNetWorkStatus(1);
    });
    // Joining first makes the check below exact: the three calls have returned, but the main loop
    // has not run since, so nothing can have been delivered.
    sender.join();
    EXPECT_TRUE(m_screen->events.empty());  // queued, not told on the sender's thread
    ASSERT_TRUE(web_test::pump([&] { return m_screen->events.size() == 3; }));
    EXPECT_EQ(m_screen->events, (std::vector<std::string>{"store", "recent", "status 1"}));

    // A screen gone by delivery time hears nothing, and nothing breaks.
    core().OnStoreRoomListRefresh();
    // The event was sent while the screen was still set and is delivered after it is gone, so the
    // delegate has to be looked up at delivery.
    core().setDelegate({});
    web_test::pump([] { return false; }, 50ms);
    EXPECT_EQ(m_screen->events.size(), 3u);
}

// Adding is reported as type 11 and removing as type 12. Replies are also handed in directly, to
// show which of them may change the user's bookmarks.
TEST_F(OlderServiceTest, BookmarkChangesForThisUserOnly)
{
    const int64_t anchor = rooms().front().anchorId;
    older().switchSaveAnchors(true, anchor);
    ASSERT_TRUE(web_test::pump([&] { return m_screen->stores.size() == 1; }));
    EXPECT_EQ(m_screen->stores[0].type, 11);
    EXPECT_TRUE(m_screen->stores[0].ok);
    EXPECT_TRUE(m_user->isAnchorsWithID(anchor));

    // Another user's change is not ours.
    older().onSaveDelAnchorsResults(json{{"error_code", 1}, {"uid", 9999}, {"optype", "del"}, {"aid", anchor}}.dump());
    // The uid 9999 is not that of the logged-in user, so neither the screen nor the bookmark may
    // change, although the reply names a removal of this very anchor.
    EXPECT_EQ(m_screen->stores.size(), 1u);
    EXPECT_TRUE(m_user->isAnchorsWithID(anchor));

    older().onSaveDelAnchorsResults(json{{"error_code", 3}, {"error", "busy"}}.dump());
    ASSERT_EQ(m_screen->stores.size(), 2u);
    // This reply carries no optype, and the failure is reported as type 12 with the service's
    // error text.
    EXPECT_EQ(m_screen->stores[1].type, 12);
    EXPECT_FALSE(m_screen->stores[1].ok);
    EXPECT_EQ(m_screen->stores[1].message, "busy");

    older().switchSaveAnchors(false, anchor);
    ASSERT_TRUE(web_test::pump([&] { return m_screen->stores.size() == 3; }));
    EXPECT_EQ(m_screen->stores[2].type, 12);
    EXPECT_FALSE(m_user->isAnchorsWithID(anchor));
}

// An empty list must not cost a request. The second half shows that the same call does send one as
// soon as there are ids.
TEST_F(OlderServiceTest, OnlineStateOfNoAnchorsSendsNothing)
{
    older().getHotUserOnline({});
    web_test::pump([] { return false; }, 50ms);
    EXPECT_EQ(asked("/fcgi_bin/check_anchor_state.fcgi"), 0u);
    older().getHotUserOnline({"2001", "2002"});
    ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    ASSERT_TRUE(web_test::pump([&] { return asked("/fcgi_bin/check_anchor_state.fcgi") == 1; }));
    // The ids go in as strings but travel as a list of bare numbers, without quotes.
    EXPECT_EQ(m_peer.requests().back().param("id_list"), "[2001,2002]");
}

// --- Version, activities, popular anchors ----------------------------------------------

TEST_F(OlderServiceTest, VersionAnswerFromTheService)
{
    older().getVelmoraVersionIsCheckNetWork(true);
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->versions.empty(); }));
    EXPECT_EQ(m_screen->versions[0].first, "修复了一些问题");
    EXPECT_EQ(m_screen->versions[0].second, 1);
    // The peer offers the installed version with ".1" added, so it counts as new whatever the
    // installed version is.
    EXPECT_EQ(older().nnewVersion, core().currentVersion + ".1");
    EXPECT_TRUE(older().hasNewVersion());
    EXPECT_EQ(m_peer.requests().back().param("p_id"), "160");
}

// The reply is lines of key=value. The value runs from the first equals sign to the end of the
// line, so "wnd_detail=a=b" gives "a=b".
TEST_F(OlderServiceTest, VersionKeyValueText)
{
    const std::string current = core().currentVersion;
    struct Row {
        const char* why;
        std::string text;
        bool event;
        std::string content;
        int32_t type;
    };
    // The offered versions fall from 9.9 to 9.7 and still give an event each time, as a version is
    // compared with the installed one and not with the one offered before. The installed version
    // comes last because the checks after the loop rely on it.
    const Row rows[] = {
        {"notes and type", "update_ver=9.9\nwnd_detail=Faster rooms\nupdate_type=2", true, "Faster rooms", 2},
        {"no notes: the default upgrade text", "update_ver=9.8\nupdate_type=1", true, "已有新版本，请尽快升级!", 1},
        {"notes with an equals sign", "update_ver=9.7\nwnd_detail=a=b\nupdate_type=0", true, "a=b", 0},
        {"the installed version: no event", "update_ver=" + current + "\nwnd_detail=x", false, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const size_t before = m_screen->versions.size();
        older().OnVersionUpdate(row.text);
        // The handler is called directly and answers at once, so the count is compared without
        // running the loop.
        ASSERT_EQ(m_screen->versions.size(), before + (row.event ? 1 : 0));
        if (row.event) {
            EXPECT_EQ(m_screen->versions.back().first, row.content);
            EXPECT_EQ(m_screen->versions.back().second, row.type);
        }
    }
    EXPECT_EQ(older().nnewVersion, current);
    EXPECT_FALSE(older().hasNewVersion());
    older().OnVersionUpdate(std::string());  // an empty answer changes nothing
    older().OnVersionUpdate(std::nullopt);
    EXPECT_EQ(older().nnewVersion, current);
}

// Activities are compared by name: something is new when the current list has a name the previous
// one lacks. Order does not count, and neither do names that have gone.
TEST_F(OlderServiceTest, NewActivityTable)
{
    // A default json is null, which is not the same as the empty list below; both must work as a
    // previous list.
    const json none;  // no previous list at all
    const json empty = json::array();
    const json ab = json::array({{{"name", "a"}}, {{"name", "b"}}});
    const json ba = json::array({{{"name", "b"}}, {{"name", "a"}}});
    const json abc = json::array({{{"name", "a"}}, {{"name", "b"}}, {{"name", "c"}}});
    struct Row {
        const char* why;
        json previous;
        json current;
        bool expected;
    };
    const Row rows[] = {
        {"first list with entries", none, ab, true},
        {"first list, empty", none, empty, false},
        {"nothing now", ab, empty, false},
        {"nothing before", empty, ab, true},
        {"same names, other order", ab, ba, false},
        {"a new name", ab, abc, true},
        {"fewer names", abc, ab, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        older().periousActivityList = row.previous;
        older().activityList = row.current;
        EXPECT_EQ(older().hasNewActivity(), row.expected);
        older().newActivityIsRead();  // read: nothing is new any more
        EXPECT_FALSE(older().hasNewActivity());
    }
}

TEST_F(OlderServiceTest, ActivitiesAreSortedArchivedAndThrottled)
{
    loop().useVirtualClock(true);
    // The hourly limit on activities has its own stored time, which an earlier test may have left
    // behind.
    platform::UserDefaults::standard().removeObjectForKey("ActivityListTime");
    // Puts a known list in place, so the test can see it move to periousActivityList when the
    // reply arrives.
    older().activityList = json::array({{{"id", 1}, {"name", "Old"}}});
    older().getActivityList();
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->activities.empty(); }));
    EXPECT_TRUE(m_screen->activities[0]);
    ASSERT_EQ(older().activityList.size(), 2u);
    EXPECT_EQ(older().activityList[0]["id"], 7);  // largest id first
    EXPECT_EQ(older().periousActivityList[0]["name"], "Old");
    // The reply brought names that "Old" does not cover, so the comparison with the archived list
    // finds something new.
    EXPECT_TRUE(older().hasNewActivity());

    older().getActivityList();  // within the hour
    web_test::pump([] { return false; }, 100ms);
    EXPECT_EQ(asked("/xml/client_event_160.json"), 1u);
    // One second past the hour, as at exactly 3600 s an ask may still be held back.
    loop().advance(3601s);
    older().getActivityList();
    ASSERT_TRUE(web_test::pump([&] { return asked("/xml/client_event_160.json") == 2; }));
}

TEST_F(OlderServiceTest, TheSameReceiverAskingTwiceHearsTheReplyOnce)
{
    platform::UserDefaults::standard().removeObjectForKey("ActivityListTime");
    older().activityList = json::array({{{"id", 1}, {"name", "Old"}}});
    // Both asks in flight at once: the second joins the first.
    m_peer.hold("GET", "/xml/client_event_160.json");
    older().getActivityList();
    older().getActivityList();
    ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    // The reply is let go after both asks have been made, so the second cannot come too late to
    // find the first still in flight.
    m_peer.release("GET", "/xml/client_event_160.json");
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->activities.empty(); }));
    // A second delivery, if there were one, would show up in this time.
    web_test::pump([] { return false; }, 100ms);
    EXPECT_EQ(asked("/xml/client_event_160.json"), 1u);
    EXPECT_EQ(m_screen->activities.size(), 1u);
    // Heard twice, the new list would have become the one already read.
    EXPECT_TRUE(older().hasNewActivity());
}

TEST_F(OlderServiceTest, PopularAnchorRetriesAreBounded)
{
    loop().useVirtualClock(true);
    older().getPopularityAnchorList();
    ASSERT_TRUE(web_test::pump([&] { return m_screen->popular.size() == 1; }));
    EXPECT_EQ(m_screen->popular[0].size(), rooms().size());
    // From here on asked(path) counts the first empty answer's request and its retries, without
    // the good one above.
    m_peer.clearRequests();

    const char* path = "/fcgi_bin/get_hot_anchors.fcgi";
    m_peer.route("GET", path, HttpPeerReply::text("[]", "application/json"));  // empty: asked again
    older().getPopularityAnchorList();
    for (int i = 1; i <= VMOlderServiceClient::maxServiceRetries; ++i) {
        // Empty answers are told to the screen as well. With the good answer already recorded, the
        // first empty one makes 2 entries, hence i + 1. Waiting for it before moving the clock
        // ensures the retry is already scheduled.
        ASSERT_TRUE(web_test::pump([&] { return m_screen->popular.size() == size_t(i + 1); })) << i;
        loop().advance(5s);
    }
    ASSERT_TRUE(web_test::pump([&] { return asked(path) == size_t(VMOlderServiceClient::maxServiceRetries + 1); }));
    web_test::pump([] { return false; }, 100ms);
    // Twelve times the retry gap passes, and the number of requests must stay at the first ask
    // plus maxServiceRetries.
    loop().advance(60s);
    web_test::pump([] { return false; }, 100ms);
    EXPECT_EQ(asked(path), size_t(VMOlderServiceClient::maxServiceRetries + 1));
}

TEST_F(OlderServiceTest, RecommendedAppsAndRoomInformation)
{
    older().getRecommentAppList();
    older().getRoomInfo(rooms().front().id);
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->apps.empty() && !m_screen->roomInfo.empty(); }));
    ASSERT_EQ(older().appList.size(), 2u);
    // The check on the first entry holds for the sorted list, so the sort has to come before it.
    older().sortRecommentAppList();
    EXPECT_EQ(older().appList[0]->name, "Velmora Live");
    EXPECT_EQ(m_screen->roomInfo[0].at("name"), rooms().front().title);
    EXPECT_EQ(m_screen->roomInfo[0].at("mic_count"), "3");
}

// --- Background calls ------------------------------------------------------------------

TEST_F(OlderServiceTest, BackgroundCallsSendTheirFormsAndHandOnTheirAnswers)
{
    // This room id appears in the forms below, as hall_id for the mic photos and as hid for the
    // problem upload.
    m_user->setUpCurrentRoomItemWithRoomItem(VMRoomItem(80001, "Evening songs"));
    // Set to a recognisable text so that the token requests at the end can be searched for it.
    m_user->setPassword("secret1");

    // VIP mic photos: the room's id as the body; "null" tells nothing.
    m_peer.route("POST", "/ios/list/get_MicPhoto.php", HttpPeerReply::text(R"([{"user_id":7,"pic":"p.jpg"}])"));
    older().getVIPDetailInfo();
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->events.empty(); }));
    EXPECT_EQ(m_screen->events.back(), "vip");
    EXPECT_EQ(m_peer.requests().back().body, "hall_id=80001");
    m_peer.route("POST", "/ios/list/get_MicPhoto.php", HttpPeerReply::text("null"));
    // Emptied so that the wait below is met by the new ask and not by the one before.
    m_peer.clearRequests();
    older().getVIPDetailInfo();
    ASSERT_TRUE(m_peer.waitForRequests(1, 5s));
    web_test::pump([] { return false; }, 100ms);
    // Still the single "vip" from the first reply: "null" added nothing.
    EXPECT_EQ(m_screen->events.size(), 1u);

    // The problem upload: the bytes as the body, the query signed.
    m_screen->events.clear();
    m_peer.route("POST", "/FlashImageCropper/upload.php", HttpPeerReply::text(R"({"code":1,"msg":"ok"})"));
    // The NUL and the 0xff show that the body is sent as raw bytes: it may neither end at the NUL
    // nor be converted as text. The size sent is 5, counting both.
    const std::vector<uint8_t> bytes = {'l', 'o', 'g', 0, 0xff};
    older().postProblemData(bytes, 42, 3);
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->events.empty(); }));
    EXPECT_EQ(m_screen->events.back(), "problem 1 \"ok\"");
    const auto upload = m_peer.requests().back();
    EXPECT_EQ(upload.body, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(upload.param("uid"), "1001");
    EXPECT_EQ(upload.param("size"), "5");
    EXPECT_EQ(upload.param("suid"), "42");
    EXPECT_EQ(upload.param("hid"), "80001");
    EXPECT_EQ(upload.param("type"), "3");
    const std::string word = VMUitily::defaultUitily().settingText("problemSignWord");
    // The signature is the MD5 of the values joined without separators, in the order uid, size,
    // hid, suid, type, dt and the sign word. The time is taken from the request, as the test
    // cannot know when it was sent. Without a configured word the built-in one is used.
    EXPECT_EQ(upload.param("code"), web_test::md5Hex("1001" "5" "80001" "42" "3" + upload.param("dt")
                                           + (word.empty() ? std::string("velmorap") : word)));

    // The auto-login token: the parsed reply, and nothing for a reply that is no JSON.
    struct Row {
        const char* why;
        HttpPeerReply reply;
        std::optional<json> heard;
    };
    const Row rows[] = {
        {"JSON", HttpPeerReply::text(R"({"token":"g-1"})"), json{{"token", "g-1"}}},
        {"an error page", HttpPeerReply::text("<html>busy</html>", "text/html", 503), std::nullopt},
        {"nothing at all", HttpPeerReply::text(""), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("POST", "/site/autoLogin", row.reply);
        // The outer optional tells whether the callback has run, the inner one what it was given.
        // With one level, an answer of nothing would look like no answer and the wait would time
        // out.
        std::optional<std::optional<json>> heard;
        older().getGameTokenWithDic(
            json::object(), platform::UserSession::bound([&](const std::optional<json>& reply) { heard = reply; }));
        ASSERT_TRUE(web_test::pump([&] { return heard.has_value(); }));
        EXPECT_EQ(*heard, row.heard);
        const auto sent = m_peer.requests().back();
        // rfind with position 0 asks whether the body starts with this text.
        EXPECT_EQ(sent.body.rfind("&userId=1001&clientKey=", 0), 0u) << sent.body;
        EXPECT_EQ(sent.body.find("secret1"), std::string::npos);
    }
}

// Both hot word calls are answered with the row's body. JSON reaches the screen once for each
// call; anything else reaches it not at all.
TEST_F(OlderServiceTest, HotWordsReachTheScreenOnlyAsJson)
{
    struct Row {
        const char* why;
        std::string body;
        bool told;
    };
    const Row rows[] = {
        {"a list", R"(["歌手","舞蹈"])", true},
        {"an error page", "<html>busy</html>", false},
        {"nothing", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_screen->events.clear();
        m_peer.clearRequests();
        m_peer.route("POST", "/fcgi_bin/get_hot_words.fcgi", HttpPeerReply::text(row.body));
        older().getSearchHotWord();
        older().getSearchAnchorsHotWord();
        ASSERT_TRUE(m_peer.waitForRequests(2, 5s));
        // A row that is told ends the wait as soon as both events are in. For the others the
        // condition cannot be met, so the short limit is the whole time spent looking for a stray
        // event.
        web_test::pump([&] { return m_screen->events.size() == 2; }, row.told ? 5000ms : 200ms);
        ASSERT_EQ(m_screen->events.size(), row.told ? 2u : 0u);
        if (row.told) {
            // The two replies may come in either order; sorted, "anchor words" stands before "hall
            // words".
            std::sort(m_screen->events.begin(), m_screen->events.end());
            EXPECT_EQ(m_screen->events[0], "anchor words " + json::parse(row.body).dump());
            EXPECT_EQ(m_screen->events[1], "hall words " + json::parse(row.body).dump());
        }
    }
    // The requests were last emptied at the start of the final row, so exactly its two asks are
    // left, and their bodies show which words each one wanted.
    std::vector<std::string> types;
    for (const auto& request : m_peer.requests())
        types.push_back(request.body);
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"type=anchor", "type=hall"}));
}

TEST_F(OlderServiceTest, TheRecommendedRoomsFileIsReadOnceIntoTheUser)
{
    // The file is asked for when the user holds no recommended rooms, so the list is emptied
    // before each ask that should go out.
    m_user->recommentRoomList.clear();
    older().getRecommentRoomList();
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->events.empty(); }));
    EXPECT_EQ(m_screen->events, std::vector<std::string>{"recommended"});
    const auto world = rooms();
    ASSERT_EQ(m_user->recommentRoomList.size(), world.size());
    for (size_t i = 0; i < world.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m_user->recommentRoomList[i]->ID, world[i].id);
        EXPECT_EQ(m_user->recommentRoomList[i]->name, world[i].title);  // sent as GB18030
    }
    // Held by the user: not asked again.
    older().getRecommentRoomList();
    web_test::pump([] { return false; }, 100ms);
    EXPECT_EQ(asked("/xml/recommend_hall_160.json"), 1u);

    // Entries that are no rooms are left out; a failed file changes nothing.
    m_user->recommentRoomList.clear();
    m_screen->events.clear();
    m_peer.route("GET", "/xml/recommend_hall_160.json",
                 HttpPeerReply::text(R"([{"id":0},"x",{},{"id":-3},{"id":5,"name":"R"}])", "application/json"));
    older().getRecommentRoomList();
    ASSERT_TRUE(web_test::pump([&] { return !m_screen->events.empty(); }));
    // Of the five entries only the last is a room: the others have an id of 0, are a plain string,
    // have no id at all, or have a negative one.
    ASSERT_EQ(m_user->recommentRoomList.size(), 1u);
    EXPECT_EQ(m_user->recommentRoomList[0]->ID, 5);
    m_user->recommentRoomList.clear();
    m_screen->events.clear();
    m_peer.fail("GET", "/xml/recommend_hall_160.json", HttpPeerFailure::Refused);
    older().getRecommentRoomList();
    // A refused file gives no call to wait for, so the test looks for a fixed time and then checks
    // that nothing has changed.
    web_test::pump([] { return false; }, 300ms);
    EXPECT_TRUE(m_user->recommentRoomList.empty());
    EXPECT_TRUE(m_screen->events.empty());
}


// Replies are handed in directly with the URL they would have come from. The program name at the
// end of the URL chooses the screen call, and the label in anchorLists shows which one was made.
TEST_F(OlderServiceTest, AnchorIndexAnswersReachTheirScreenCalls)
{
    const std::string anchor =
        R"({"id":7,"nk":"Lin","photo":{"url":"http://127.0.0.1:9/p/7.jpg"},"people":5,"mic":1,"hallid":80001,"is_recom":1})";
    struct Row {
        const char* program;
        std::string reply;
        const char* call;  // "" for none
        size_t anchors;
    };
    // The label of a theme row comes from class_id in the reply: 11 gives "theme 11", and a reply
    // without one gives "theme 0".
    const Row rows[] = {
        {"get_anchors_info.fcgi", R"({"class_id":11,"anchors":[)" + anchor + "]}", "theme 11", 1},
        {"search_anchors.fcgi", "[" + anchor + "," + anchor + "]", "search", 2},
        {"get_anchors_info_without_classid.fcgi", R"({"anchors":[)" + anchor + "]}", "top", 1},
        {"check_anchor_state.fcgi", R"([{"id":7,"mic":2,"hallid":9}])", "online", 1},
        // Answers of another shape give empty lists, never a crash.
        {"get_anchors_info.fcgi", R"({"anchors":{"id":7}})", "theme 0", 0},
        {"search_anchors.fcgi", "<html>busy</html>", "search", 0},
        // Hot words that are no JSON are no answer at all.
        {"get_hot_words.fcgi", "<html>busy</html>", "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.program) + " " + row.reply);
        m_screen->anchorLists.clear();
        m_screen->events.clear();
        older().OnHotUserUrlInfoResulta(ServerURL::olderHost("VMAnchorIndexHost") + "fcgi_bin/" + row.program, row.reply);
        // An empty call name means that the reply must leave both logs untouched.
        if (!*row.call) {
            EXPECT_TRUE(m_screen->anchorLists.empty());
            EXPECT_TRUE(m_screen->events.empty());
            continue;
        }
        ASSERT_EQ(m_screen->anchorLists.size(), 1u);
        EXPECT_EQ(m_screen->anchorLists[0].first, row.call);
        ASSERT_EQ(m_screen->anchorLists[0].second.size(), row.anchors);
        // The fields below are read from the first anchor, which an empty list does not have.
        if (row.anchors == 0)
            continue;
        const auto& first = *m_screen->anchorLists[0].second[0];
        EXPECT_EQ(first.ID, 7);
        // The online reply carries its own values, hall 9 and mic 2, while the other rows use the
        // shared anchor with hall 80001 and mic 1.
        EXPECT_EQ(first.hallid, std::string(row.call) == "online" ? 9 : 80001);
        EXPECT_EQ(first.curmic, std::string(row.call) == "online" ? 2 : 1);
    }

    // Failures: the themes and the top anchors hear of them, the rest do not.
    m_screen->anchorLists.clear();
    m_screen->themes.clear();
    const std::string base = ServerURL::olderHost("VMAnchorIndexHost") + "fcgi_bin/";
    older().OnHotUserUrlInfoResultaError(base + "get_anchors_info_without_classid.fcgi");
    older().OnHotUserUrlInfoResultaError(base + "get_index.fcgi");
    older().OnHotUserUrlInfoResultaError(base + "search_anchors.fcgi");
    // Three failures were handed in and one anchor call came of them, so the failed search was not
    // told.
    ASSERT_EQ(m_screen->anchorLists.size(), 1u);
    EXPECT_EQ(m_screen->anchorLists[0].first, "top");
    EXPECT_TRUE(m_screen->anchorLists[0].second.empty());
    ASSERT_EQ(m_screen->themes.size(), 1u);
    // A failed theme ask is heard as an empty optional, unlike the answer "[]", which is heard as
    // an empty list.
    EXPECT_FALSE(m_screen->themes[0].has_value());
}
