// The last user's answers held back by the service until the next user has
// logged in, as a slow network delivers them: the screens that stay on the
// tab bar across a log-out (each tab's root), the account item of whoever is
// logged in and what the next user's screens ask for afterwards show only
// the next user's data.
#include "SessionShellTest.h"

#include "live_room/VMDirectSeedingCtrl.h"
#include "model/VMCurrentRoomItem.h"
#include "peers/RoomServerPeer.h"
#include "room_service/VMRoomWebClientManager.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>

using namespace ui;

namespace {

constexpr int64_t kLast = peers::ServiceWorld::kAccountId;     // 1001
constexpr int64_t kNext = peers::ServiceWorld::kNewAccountId;  // 1009

// Holds every answer the service owes one user until it is opened.
class AnswerGate {
public:
    explicit AnswerGate(int64_t heldFor) : m_heldFor(std::to_string(heldFor)) {}
    const std::string& heldFor() const { return m_heldFor; }
    void pass()
    {
        std::unique_lock lock(m_lock);
        ++m_waiting;
        m_changed.wait_for(lock, std::chrono::seconds(120), [this] { return m_open; });
        --m_waiting;
        m_changed.notify_all();
    }
    void open()
    {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    int waiting() const
    {
        std::lock_guard lock(m_lock);
        return m_waiting;
    }
    // Bounded: until every held answer has gone out.
    bool drained(std::chrono::seconds limit) const
    {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, limit, [this] { return m_waiting == 0; });
    }

private:
    const std::string m_heldFor;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// The levels the service answers each user (income, consumption).
std::pair<int, int> levelsOf(int64_t id) { return id == kLast ? std::pair{44, 33} : std::pair{6, 2}; }

class LateAnswers : public SessionShellTest {
protected:
    LateAnswers() : SessionShellTest("velmora-late-answers-") {}

    void SetUp() override
    {
        SessionShellTest::SetUp();
        m_lastFollows = world->addGeneratedFollows(kLast, 7);
        m_lastFans = world->addGeneratedFans(kLast, 9);
        world->addGeneratedFollows(kNext, 3);
        world->addGeneratedFans(kNext, 2);
    }
    void TearDown() override
    {
        if (m_gate)
            m_gate->open();
        SessionShellTest::TearDown();
    }

    // The world's routes, with the gate's user's levels, follow list and
    // fans held (his profile comes: 我 asks for the rest after it).
    peers::HttpPeerRouteTable gatedRoutes()
    {
        auto table = peers::serviceRoutes(world);
        const std::set<std::string> held{"/mmora/followlist", "/mmora/fans", "/userinfo/getuserinfo/getlevle.html"};
        for (auto& row : table) {
            if (!held.contains(row.path) || !row.handler)
                continue;
            auto original = row.handler;
            const bool levels = row.path == "/userinfo/getuserinfo/getlevle.html";
            row.handler = [original, levels, gate = m_gate](const peers::HttpPeerRequest& r) {
                const std::string& held = gate->heldFor();
                if (r.param("a") == held || r.param("uid") == held || r.param("user_id") == held)
                    gate->pass();
                auto reply = original(r);
                if (levels) {
                    auto body = nlohmann::json::parse(reply.body, nullptr, false);
                    if (body.is_object() && body.contains("data") && body["data"].is_object()) {
                        const auto [income, consume] = levelsOf(std::strtoll(r.param("uid").c_str(), nullptr, 10));
                        body["data"]["incomelevle"] = income;
                        body["data"]["consumelevle"] = consume;
                        reply.body = body.dump();
                    }
                }
                return reply;
            };
        }
        return table;
    }
    void launchWithHeldAnswers(int64_t heldFor = kLast)
    {
        launchHolding(std::make_shared<AnswerGate>(heldFor), [this] { return gatedRoutes(); });
    }
    // A new launch whose service holds what routes() holds for the gate's user.
    void launchHolding(std::shared_ptr<AnswerGate> gate, const std::function<peers::HttpPeerRouteTable()>& routes)
    {
        if (m_gate)
            m_gate->open();
        m_gate = std::move(gate);
        m_routes = routes();
        ASSERT_NO_FATAL_FAILURE(relaunch(m_routes));
        settle(1000);
    }
    // The world's routes, with whether the gate's anchor is on mic held.
    peers::HttpPeerRouteTable liveStatusHeld()
    {
        auto table = peers::serviceRoutes(world);
        for (auto& row : table) {
            if (row.path != "/cgi-bin/anchor_stype.fcgi" || !row.handler)
                continue;
            row.handler = [original = row.handler, gate = m_gate](const peers::HttpPeerRequest& r) {
                if (r.param("anchorid") == gate->heldFor())
                    gate->pass();
                return original(r);
            };
        }
        return table;
    }
    XXNewPersionCtrl* mePage()
    {
        delegate->tabbar->setSelectedIndex(2);
        settle();
        return dynamic_cast<XXNewPersionCtrl*>(tabStack(2)->topViewController());
    }
    void forcedLogOut() { ASSERT_NO_FATAL_FAILURE(SessionShellTest::forcedLogOut(m_routes)); }
    // The held answers go out; the client has them well before the bound.
    void releaseHeldAnswers()
    {
        ASSERT_GT(m_gate->waiting(), 0) << "none of the last user's answers was held";
        m_gate->open();
        ASSERT_TRUE(m_gate->drained(std::chrono::seconds(30)));
        // Sent: the client has them within this generous bound, on any machine.
        loop().runUntil([] { return false; }, std::chrono::seconds(2));
        for (int i = 0; i < 5; ++i)
            settle(1000);
    }
    // What 我 shows the next user once his own answers are in.
    std::string nextUsersPage()
    {
        auto* page = mePage();
        if (!page)
            return "no me page";
        const std::string follows = std::to_string(world->followList(kNext).size());
        const std::string fans = std::to_string(world->fanList(kNext).size());
        loop().runUntil([&] {
            loop().advance(std::chrono::milliseconds(50));
            return page->focusLabel()->text() == follows && page->fansLabel()->text() == fans;
        }, std::chrono::seconds(20));
        std::ostringstream shown;
        shown << "follows=" << page->focusLabel()->text() << " fans=" << page->fansLabel()->text() << " "
              << page->idLabel()->text();
        return shown.str();
    }

    // 粉丝 tapped on 我: no request names a fan of the last user, and once
    // the next user's fans are known (answered), the details asked are theirs.
    void expectFansAskedForNextUserOnly(bool fansAnswered)
    {
        peer.clearRequests();
        auto* page = mePage();
        ASSERT_TRUE(page);
        UIEvents::tapView(*page->bottomArea(101));
        settle(1500);
        ASSERT_TRUE(dynamic_cast<XXFocusCtrl*>(tabStack(2)->topViewController()));
        // The list asks for its fans' details at once when it knows them.
        if (fansAnswered) {
            for (size_t n = peer.requests().size() + 1; peer.count("/userinfo/getuserinfo/info.html") == 0; ++n)
                ASSERT_TRUE(peer.waitForRequests(n, std::chrono::seconds(60))) << "the fans list asked for no one";
            settle();
        }
        const auto nextFans = world->fanList(kNext);
        auto lastFan = [&](const std::string& id) {
            return std::count(m_lastFans.begin(), m_lastFans.end(), std::strtoll(id.c_str(), nullptr, 10)) > 0;
        };
        size_t asked = 0;
        for (const auto& request : peer.requests()) {
            if (request.path == "/userinfo/getuserinfo/info.html") {
                std::stringstream ids(request.param("uid"));
                for (std::string id; std::getline(ids, id, ',');) {
                    ++asked;
                    EXPECT_FALSE(lastFan(id)) << "details asked for the last user's fan " << id;
                    EXPECT_TRUE(std::count(nextFans.begin(), nextFans.end(), std::strtoll(id.c_str(), nullptr, 10)))
                        << "details asked for " << id << ", no fan of the next user";
                }
                EXPECT_EQ(request.param("user_id"), std::to_string(kNext));
            }
            if (request.path == "/mmora/fansnum") {
                EXPECT_FALSE(lastFan(request.param("a"))) << "the fans count of the last user's fan " << request.param("a");
            }
        }
        if (fansAnswered) {
            EXPECT_GT(asked, 0u) << "the fans list asked for no one";
        }
    }

    std::shared_ptr<AnswerGate> m_gate;
    peers::HttpPeerRouteTable m_routes;
    std::vector<int64_t> m_lastFollows;
    std::vector<int64_t> m_lastFans;
};

// The screens that stay across a log-out: each tab's root, which the tab bar
// keeps, and what each asks the service for. (The shell also keeps the login
// gate for the whole process; it asks for nothing itself: its logins answer
// through the account client, and no user is logged in while it shows.)
struct KeptScreen {
    size_t tab;
    const char* root;
    const char* asks;
};
const KeptScreen kKeptScreens[] = {
    {0, "XXHomeCtrl", "主页: the profile, levels, follow list and fans, for the account item and the follow cache"},
    // Never selected by a finger: the live button over it opens the user's
    // own room, read at the tap.
    {1, "BSViewController", "the live tab: nothing"},
    {2, "XXNewPersionCtrl", "我: the profile, then the levels, follow list and fans"},
};

// Every tab the tab bar has, and no other, is in the table.
TEST_F(LateAnswers, TheTableOfScreensThatStayHoldsEveryTab)
{
    ASSERT_NO_FATAL_FAILURE(launchWithHeldAnswers());
    const auto& tabs = delegate->tabbar->viewControllers();
    ASSERT_EQ(tabs.size(), std::size(kKeptScreens));
    for (const auto& kept : kKeptScreens) {
        SCOPED_TRACE(kept.asks);
        auto* stack = tabStack(kept.tab);
        ASSERT_TRUE(stack);
        ASSERT_FALSE(stack->viewControllers().empty());
        EXPECT_EQ(stack->viewControllers().front()->className(), kept.root);
    }
}

// Each screen that stays across the log-out, opened by the last user with
// its answers held, × either log-out; then the next user logs in, opens the
// screen, and the last user's answers come.
TEST_F(LateAnswers, TheLastUsersAnswersLandOnNothingOfTheNextUser)
{
    enum class End { Forced, Settings };
    struct Row {
        const KeptScreen& screen;
        End end;
    };
    std::vector<Row> rows;
    for (const auto& kept : kKeptScreens)
        for (End end : {End::Forced, End::Settings})
            rows.push_back({kept, end});
    const std::string expected = "follows=" + std::to_string(world->followList(kNext).size())
                               + " fans=" + std::to_string(world->fanList(kNext).size()) + " 澄屿号:"
                               + std::to_string(kNext);
    const auto [nextIncome, nextConsume] = levelsOf(kNext);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.screen.asks) + (row.end == End::Forced ? ", forced log-out" : ", settings' log-out"));
        ASSERT_NO_FATAL_FAILURE(launchWithHeldAnswers());
        delegate->tabbar->setSelectedIndex(row.screen.tab);
        settle(1000);
        if (row.end == End::Forced)
            ASSERT_NO_FATAL_FAILURE(forcedLogOut());
        else
            ASSERT_NO_FATAL_FAILURE(settingsLogOut());
        ASSERT_NO_FATAL_FAILURE(logInNext());
        delegate->tabbar->setSelectedIndex(row.screen.tab);
        settle(1000);
        ASSERT_EQ(nextUsersPage(), expected) << "before the late answers";
        delegate->tabbar->setSelectedIndex(row.screen.tab);
        settle();
        ASSERT_NO_FATAL_FAILURE(releaseHeldAnswers());

        // The screen, as the next user sees it.
        const std::string shown = dumpTree(*delegate->window);
        EXPECT_EQ(shown.find("\"Sandbox user\""), std::string::npos) << shown;
        EXPECT_EQ(nextUsersPage(), expected) << "after the late answers";
        // The account item.
        auto me = VMWebClientManager::defaultWebClient().currentUserItem();
        ASSERT_TRUE(me);
        EXPECT_EQ(me->ID, kNext);
        EXPECT_EQ(me->acceptGiftLevel, nextIncome);
        EXPECT_EQ(me->givenGiftLevel, nextConsume);

        // What the next user's 粉丝 asks for: his fans only.
        ASSERT_NO_FATAL_FAILURE(expectFansAskedForNextUserOnly(true));
        tabStack(2)->popToRootViewController(false);
        settle();
    }
}

// 我 stays on the tab bar across the log-out: the next user meets it new,
// not with the last user's counts and fans list, even while his own answers
// are still on their way.
TEST_F(LateAnswers, MeStartsAgainForTheNextUser)
{
    enum class End { Forced, Settings };
    for (End end : {End::Forced, End::Settings}) {
        SCOPED_TRACE(end == End::Forced ? "forced log-out" : "settings' log-out");
        ASSERT_NO_FATAL_FAILURE(launchWithHeldAnswers(kNext));
        const std::string lastFollows = std::to_string(world->followList(kLast).size());
        const std::string lastFans = std::to_string(world->fanList(kLast).size());
        auto* page = mePage();
        ASSERT_TRUE(page);
        ASSERT_TRUE(loop().runUntil([&] {
            loop().advance(std::chrono::milliseconds(50));
            return page->focusLabel()->text() == lastFollows && page->fansLabel()->text() == lastFans;
        }, std::chrono::seconds(20))) << "the last user's own page never showed his counts";
        if (end == End::Forced)
            ASSERT_NO_FATAL_FAILURE(forcedLogOut());
        else
            ASSERT_NO_FATAL_FAILURE(settingsLogOut());
        ASSERT_NO_FATAL_FAILURE(logInNext());
        page = mePage();
        ASSERT_TRUE(page);
        settle(1000);
        EXPECT_NE(page->focusLabel()->text(), lastFollows) << "the last user's follow count";
        EXPECT_NE(page->fansLabel()->text(), lastFans) << "the last user's fans count";
        ASSERT_NO_FATAL_FAILURE(expectFansAskedForNextUserOnly(false));
        tabStack(2)->popToRootViewController(false);
        settle();
    }
}

// The user card's head button asks whether its user is on mic and, when he
// is, enters his room over the screen that opened the card. Asked by the
// last user and answered once the next one has logged in, the answer opens
// no room, though something (a block, an animation) still holds that screen:
// the next user is not sent into a room, nor made its viewer.
TEST_F(LateAnswers, ALateOnMicAnswerOpensNoRoomForTheNextUser)
{
    enum class End { None, Forced, Settings };
    struct Row {
        const char* why;
        End end;
    } rows[] = {
        // Answered in its own session, the tap enters the room: what the
        // other rows look for is seen when it happens.
        {"answered before any log-out", End::None},
        {"forced log-out", End::Forced},
        {"settings' log-out", End::Settings},
    };
    constexpr int64_t kAnchor = 2002;      // on mic in room 80002
    constexpr int64_t kAnchorsRoom = 80002;
    peers::RoomServerPeer roomServer;
    world->setRoomServer(roomServer.host(), roomServer.port());
    // A held question wakes nothing on the main loop, so the loop turns in
    // short slices while it is looked for.
    const auto heldAtLeast = [this](int questions) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_gate->waiting() < questions && std::chrono::steady_clock::now() < limit)
            loop().runUntil([&] { return m_gate->waiting() >= questions; }, std::chrono::milliseconds(20));
        return m_gate->waiting() >= questions;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_NO_FATAL_FAILURE(launchHolding(std::make_shared<AnswerGate>(kAnchor), [this] { return liveStatusHeld(); }));
        auto* search = searchFor(std::to_string(kAnchor));
        ASSERT_TRUE(search);
        const std::shared_ptr<UIViewController> holder = search->shared_from_this();
        auto* card = openCardFromSearch(*search);
        ASSERT_TRUE(card) << dumpTree(*delegate->window);
        ASSERT_EQ(card->userID(), kAnchor);
        // The card asks once when it opens (for its live mark), the button
        // again: both held, however slowly they reach the service.
        ASSERT_TRUE(heldAtLeast(1)) << "the card's own question was not held";
        UIEvents::tapView(*card->headBtn());
        ASSERT_TRUE(heldAtLeast(2)) << "the head button's question was not held";
        settle();
        if (row.end == End::Forced) {
            ASSERT_NO_FATAL_FAILURE(forcedLogOut());
        } else if (row.end == End::Settings) {
            // A tap beside the card closes it; 我 is reached again.
            UIEvents::tap(*delegate->window, Point{4, 4});
            settle();
            ASSERT_FALSE(shownCard());
            ASSERT_NO_FATAL_FAILURE(settingsLogOut());
        }
        if (row.end != End::None) {
            ASSERT_TRUE(loginGateIsRoot());
            ASSERT_NO_FATAL_FAILURE(logInNext());
        }
        m_gate->open();
        ASSERT_TRUE(m_gate->drained(std::chrono::seconds(30)));
        loop().runUntil([] { return false; }, std::chrono::seconds(2));
        settle();

        auto me = VMWebClientManager::defaultWebClient().currentUserItem();
        ASSERT_TRUE(me);
        auto room = me->currentRoomItem();
        // Presented over the card's screen, its stack or the tab bar.
        VMDirectSeedingCtrl* shownRoom = nullptr;
        for (UIViewController* presenter : {holder.get(), static_cast<UIViewController*>(holder->navigationController()),
                                            static_cast<UIViewController*>(delegate->tabbar.get())}) {
            auto* nav = presenter ? dynamic_cast<UINavigationController*>(presenter->presentedViewController()) : nullptr;
            if (auto* shown = nav ? dynamic_cast<VMDirectSeedingCtrl*>(nav->topViewController()) : nullptr)
                shownRoom = shown;
        }
        if (row.end == End::None) {
            const auto login = roomServer.waitForLogin();
            ASSERT_TRUE(login) << "the tap entered no room";
            EXPECT_EQ(login->roomId, kAnchorsRoom);
            EXPECT_EQ(login->userId, kLast);
            EXPECT_TRUE(room && room->ID == kAnchorsRoom);
            ASSERT_TRUE(shownRoom) << "no room over the card's screen";
            shownRoom->closeBtn()->sendActionsForControlEvents(ControlEventTouchUpInside);
            settle(1000);
            EXPECT_TRUE(roomServer.waitForDisconnect());
            continue;
        }
        const auto login = roomServer.waitForLogin(std::chrono::milliseconds(500));
        EXPECT_FALSE(login) << "the room server was asked into room " << login->roomId << " for user "
                            << login->userId;
        EXPECT_EQ(me->ID, kNext);
        EXPECT_FALSE(room) << "the next user was made a viewer of room " << room->ID;
        EXPECT_FALSE(shownRoom) << "a room over the last user's screen or the next user's tabs";
        EXPECT_FALSE(VMRoomWebClientManager::defaultWebClient()->willEnterRoom()) << "a room entry under way";
        EXPECT_EQ(delegate->window->rootViewController().get(), delegate->tabbar.get());
    }
}

} // namespace
