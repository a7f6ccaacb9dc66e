// The room-time reports to the task service at room entry and exit, against
// the HTTP peer: sent for a user whose task list showed his phone bound while
// the room-time task is unfinished, and never otherwise.
#include "RoomTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "peers/HttpPeer.h"
#include "platform/MainLoop.h"
#include "platform/UserSession.h"
#include "web_api/VMTaskWebClientManager.h"

using namespace room_test;
using namespace std::chrono_literals;

namespace {

constexpr const char* kReport = "/taskservice/taskreport";

class RoomTimeReportTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        VMTaskWebClientManager::setHosts(peer.url("/"), peer.url("/"));
        tasks().reset();
        peer.route("POST", kReport, peers::HttpPeerReply::text(R"({"code": 1})", "application/json"));
    }
    void TearDown() override
    {
        VMTaskWebClientManager::setHosts("", "");
        tasks().reset();
        RoomClientTest::TearDown();
    }
    static VMTaskWebClientManager& tasks() { return VMTaskWebClientManager::defaultWebClient(); }
    static bool waitOnMain(const std::function<bool()>& pred) { return platform::MainLoop::main().runUntil(pred, 10s); }
    static bool requestsDone()
    {
        return waitOnMain([] { return VMWebClientManager::defaultWebClient().requestList().empty(); });
    }

    // A task list that shows the phone bound (task 2 finished), with the
    // room-time task 1 in the given state.
    void taskList(int taskOneFinish)
    {
        const nlohmann::json answer = {{"uid", user->ID},
            {"data", nlohmann::json::array({{{"taskid", 1}, {"finish", taskOneFinish}}, {{"taskid", 2}, {"finish", 1}}})}};
        peer.route("POST", "/taskservice/querytask", peers::HttpPeerReply::text(answer.dump(), "application/json"));
        tasks().getTaskListWithUserId(user->ID);
        ASSERT_TRUE(waitOnMain([] { return tasks().isBandPhone(); }));
    }

    // Enters the room and leaves it; every request has been answered after.
    void enterAndLeave()
    {
        loggedInRoom();
        client->LogOutRoom();
        pump();
        ASSERT_TRUE(requestsDone());
    }

    std::vector<std::string> reportedFlags() const
    {
        std::vector<std::string> flags;
        for (const auto& r : peer.requests())
            if (r.path == kReport) {
                EXPECT_EQ(r.param("uid"), "1001");
                EXPECT_EQ(r.param("taskid"), "1");
                flags.push_back(r.param("flag"));
            }
        return flags;
    }

    peers::HttpPeer peer;
};

} // namespace

TEST_F(RoomTimeReportTest, EntryAndExitAreReportedWithTheirRoomTypes)
{
    taskList(0);
    loggedInRoom();
    ASSERT_TRUE(waitOnMain([&] { return peer.count(kReport) == 1; }));
    EXPECT_EQ(reportedFlags(), std::vector<std::string>{"0"});
    client->LogOutRoom();
    ASSERT_TRUE(waitOnMain([&] { return peer.count(kReport) == 2; }));
    EXPECT_EQ(reportedFlags(), (std::vector<std::string>{"0", "1"}));
}

TEST_F(RoomTimeReportTest, NothingIsReportedWithoutABoundPhoneForAGuestOrOnceTheTaskIsDone)
{
    struct Case {
        const char* why;
        bool listed;
        int taskOneFinish;
        bool guest;
    };
    const Case cases[] = {
        {"no task list has shown the phone bound", false, 0, false},
        {"a guest", true, 0, true},
        {"the task is finished", true, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        tasks().reset();
        user->isGuest = c.guest;
        if (c.listed) {
            ASSERT_NO_FATAL_FAILURE(taskList(c.taskOneFinish));
        }
        ASSERT_NO_FATAL_FAILURE(enterAndLeave());
        EXPECT_EQ(peer.count(kReport), 0u);
        user->isGuest = false;
    }
}

// The room is left a moment after the session ended (the room screen hears
// the log-out's notice): by then the log-out has taken the id off the user
// item, or the next user may be logged in. The exit's report is still the
// time of the user who was in the room, and goes out in his name only.
TEST_F(RoomTimeReportTest, TheExitAfterTheSessionEndedIsReportedForTheUserWhoWasInTheRoom)
{
    struct Case {
        const char* why;
        std::function<void()> whenLeft;
    };
    const Case cases[] = {
        // What the log-out leaves on the item: no id.
        {"the log-out cleared the id", [this] { user->ID = 0; }},
        {"the next user has logged in", [] {
             auto next = std::make_shared<VMCurrentUserItem>();
             next->ID = 1009;
             room_test::setLoggedInUser(next);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        peer.clearRequests();
        user->ID = 1001;
        room_test::setLoggedInUser(user);
        tasks().reset();
        ASSERT_NO_FATAL_FAILURE(taskList(0));
        loggedInRoom();
        ASSERT_TRUE(waitOnMain([&] { return peer.count(kReport) == 1; }));
        platform::UserSession::end();
        c.whenLeft();
        client->LogOutRoom();
        pump();
        ASSERT_TRUE(waitOnMain([&] { return peer.count(kReport) == 2; }));
        ASSERT_TRUE(requestsDone());
        EXPECT_EQ(reportedFlags(), (std::vector<std::string>{"0", "1"}));
        user->setCurrentRoomItem(nullptr);
    }
}
