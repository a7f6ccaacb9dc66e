// The task service client against the demo world's task service: the task
// list and the phone-binding flag, reports and awards, daily progress, the
// display order, the two phone-binding requests, and a failed request that
// can be asked again at once.
#include "ServicePeerFixture.h"

#include "web_api/VMTaskWebClientDelegate.h"
#include "web_api/VMTaskWebClientManager.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMTaskItem.h"
#include "support/Numbered.h"

using web_test::pump;

namespace {

class RecordingTasks : public VMTaskWebClientDelegate {
public:
    void OnTaskList(const std::vector<std::shared_ptr<VMTaskItem>>& tasks) override { lists.push_back(tasks.size()); }
    void OnTaskQueryDayList(const std::vector<std::shared_ptr<VMTaskItem>>& days) override { dayLists.push_back(days.size()); }
    void OnTaskQueryAwardResult(const nlohmann::json& answer) override { roomAwards.push_back(answer); }
    void OnTaskAwardResult(int32_t retcode, const std::string& message) override { awards.emplace_back(retcode, message); }
    void OnBindPhoneResult(int32_t code, const std::string& message) override { checks.emplace_back(code, message); }
    void OnBindPhoneSendResult(int64_t code, const std::string& message) override { sends.emplace_back(code, message); }

    std::vector<size_t> lists, dayLists;
    std::vector<nlohmann::json> roomAwards;
    std::vector<std::pair<int32_t, std::string>> awards, checks;
    std::vector<std::pair<int64_t, std::string>> sends;
};

class TaskClientTest : public ServicePeerTest {
protected:
    void SetUp() override
    {
        ServicePeerTest::SetUp();
        client().setDelegate(m_tasks);
    }
    void TearDown() override
    {
        VMWebClientManager::defaultWebClient().setRequestTimeouts(std::chrono::seconds(10), std::chrono::seconds(20));
        ServicePeerTest::TearDown();
    }
    static VMTaskWebClientManager& client() { return VMTaskWebClientManager::defaultWebClient(); }
    void loadList()
    {
        const size_t before = m_tasks->lists.size();
        client().getTaskListWithUserId(1001);
        ASSERT_TRUE(pump([&] { return m_tasks->lists.size() == before + 1; }));
    }

    std::shared_ptr<RecordingTasks> m_tasks = std::make_shared<RecordingTasks>();
};

std::shared_ptr<VMTaskItem> item(int id, int finish, int award)
{
    return std::make_shared<VMTaskItem>(id, test_support::numbered("t", id), 0, 0, finish, award);
}

TEST(TaskDisplayOrder, WaitingAwardsFirstThenUnfinishedThenTheRest)
{
    struct Row {
        const char* why;
        std::vector<std::shared_ptr<VMTaskItem>> input;
        std::vector<int> ids;
    };
    const Row rows[] = {
        // A unfinished, B award waiting, C award taken, D award waiting.
        {"the published example", {item(1, 0, 0), item(2, 1, 0), item(3, 1, 1), item(4, 1, 0)}, {4, 2, 1, 3}},
        {"unfinished keep their order", {item(5, 0, 0), item(6, 0, 0)}, {5, 6}},
        {"taken awards keep their order at the end", {item(7, 1, 1), item(8, 0, 0), item(9, 1, 1)}, {8, 7, 9}},
        {"an odd finish state goes last", {item(10, 2, 0), item(11, 0, 0)}, {11, 10}},
        {"nothing", {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::vector<int> ids;
        for (const auto& task : VMTaskWebClientManager::sortTaskListWithArray(row.input))
            ids.push_back(task->taskId);
        EXPECT_EQ(ids, row.ids);
    }
}

TEST_F(TaskClientTest, TaskListSetsThePhoneFlagAndHidesTheRoomTask)
{
    EXPECT_FALSE(client().isBandPhone());
    loadList();
    ASSERT_EQ(client().taskList().size(), 3u);
    EXPECT_FALSE(client().isBandPhone());
    for (const auto& task : client().getZovuArrayList())
        EXPECT_NE(task->taskId, 1);
    EXPECT_EQ(client().getZovuArrayList().size(), 2u);
    auto sent = requestsTo("/taskservice/querytask");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param("uid"), "1001");
    EXPECT_EQ(sent[0].param("from"), "160");

    // Binding the phone through the portal finishes task 2.
    client().userBindWithPhoneNumber("13800000000", "1234");
    ASSERT_TRUE(pump([&] { return m_tasks->checks.size() == 1; }));
    EXPECT_EQ(m_tasks->checks[0], std::make_pair(1, std::string("绑定成功")));
    EXPECT_EQ(requestsTo("/IosCheckVcode.php").at(0).param("user_id"), "1001");
    loadList();
    EXPECT_TRUE(client().isBandPhone());

    // A list for someone else changes nothing.
    m_peer.route("POST", "/taskservice/querytask",
                 peers::jsonReply({{"uid", 9}, {"data", {{{"taskid", 2}, {"finish", 0}}}}}));
    client().getTaskListWithUserId(9);
    pump([&] { return m_peer.count("/taskservice/querytask") == 3; });
    pump([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(client().isBandPhone());
    EXPECT_EQ(client().taskList().size(), 3u);
}

TEST_F(TaskClientTest, ReportsAndAwards)
{
    loadList();
    client().getTaskReportWithIdRoomType(1001, "1", "0");
    client().getTaskReportWithId(1001, "3");
    ASSERT_TRUE(pump([&] { return client().getTaskItemWithId(3)->taskFinish == 1; }));
    ASSERT_TRUE(pump([&] { return client().getTaskItemWithId(1)->taskFinish == 1; }));
    // The two reports travel side by side: the room one is found by its task.
    for (const auto& report : requestsTo("/taskservice/taskreport"))
        EXPECT_EQ(report.param("flag"), report.param("taskid") == "1" ? "0" : "");

    client().getTaskAwardWithId(1001, "3", "5", "secret");
    ASSERT_TRUE(pump([&] { return m_tasks->awards.size() == 1; }));
    EXPECT_EQ(m_tasks->awards[0], std::make_pair(1, std::string("领取成功")));
    EXPECT_EQ(client().getTaskItemWithId(3)->taskAward, 1);
    const auto award = requestsTo("/taskservice/getaward").at(0);
    EXPECT_EQ(award.param("number"), "5");
    // MD5 of "secret", as md5sum prints it.
    EXPECT_EQ(award.param("pwd"), "5ebe2294ecd0e0f08eab7690d2a6ee69");

    // Task 1's award answer goes whole to its own receiver.
    client().getTaskAwardWithId(1001, "1", "10", "secret");
    ASSERT_TRUE(pump([&] { return m_tasks->roomAwards.size() == 1; }));
    EXPECT_EQ(m_tasks->roomAwards[0].value("retcode", 0), 1);

    // An answer for another user is reported as unreadable.
    client().getTaskAwardWithId(42, "3", "5", "secret");
    ASSERT_TRUE(pump([&] { return m_tasks->awards.size() == 2; }));
    EXPECT_EQ(m_tasks->awards[1], std::make_pair(0, std::string("解析数据错误")));

    client().getTaskDayListWithId(1001, "1");
    ASSERT_TRUE(pump([&] { return m_tasks->dayLists.size() == 1; }));
    ASSERT_EQ(client().taskQueryList().size(), 7u);
    EXPECT_EQ(client().taskQueryList()[0]->taskAward, 1);
    EXPECT_EQ(client().taskQueryList()[6]->taskMoney, 70);
}

TEST_F(TaskClientTest, SmsSendGoesStraightToTheDelegate)
{
    client().userBindPhone("13800000000");
    ASSERT_TRUE(pump([&] { return m_tasks->sends.size() == 1; }));
    EXPECT_EQ(m_tasks->sends[0], std::make_pair(int64_t(1), std::string("验证码已发送")));
    const auto sent = requestsTo("/ios_send_msg.php").at(0);
    EXPECT_EQ(sent.body.rfind("&phone_input=13800000000&user_id=1001&sign=", 0), 0u) << sent.body;

    // Typed text cannot add fields.
    client().userBindPhone("1&user_id=7");
    ASSERT_TRUE(pump([&] { return m_tasks->sends.size() == 2; }));
    EXPECT_EQ(requestsTo("/ios_send_msg.php").at(1).param("user_id"), "1001");
}

TEST_F(TaskClientTest, FailedRequestCanBeAskedAgainAtOnceAndOthersStayInFlight)
{
    // Another sender's request is in flight meanwhile; it must stay listed,
    // so its reply waits until the refused request has been asked again.
    m_peer.route("POST", "/slow", peers::HttpPeerReply::text("{}", "application/json"));
    m_peer.hold("POST", "/slow");
    auto other = std::make_shared<web_test::RecordingReceiver>();
    auto& core = VMWebClientManager::defaultWebClient();
    // The held request must outlast every step below however slow the
    // machine is, so its time-out is far away (TearDown restores it).
    core.setRequestTimeouts(std::chrono::minutes(2), std::chrono::minutes(2));
    core.setHttpDelegate(other);
    core.API(m_peer.url("/slow"), platform::HttpFields{{"a", "1"}});

    m_peer.fail("", "/taskservice/querytask", peers::HttpPeerFailure::Refused);
    client().getTaskListWithUserId(1001);
    ASSERT_TRUE(pump([&] { return m_peer.count("/slow") == 1; }));
    // The refused request leaves the list; only the other sender's stays.
    ASSERT_TRUE(pump([&] { return core.requestList().size() == 1u; }));
    EXPECT_EQ(core.requestList().at(0)->url(), m_peer.url("/slow"));
    EXPECT_EQ(other->count(), 0u);

    m_peer.fail("", "/taskservice/querytask", peers::HttpPeerFailure::None);
    loadList();
    EXPECT_EQ(client().taskList().size(), 3u);
    EXPECT_EQ(other->count(), 0u);
    m_peer.release("POST", "/slow");
    ASSERT_TRUE(pump([&] { return other->count() == 1; }));
}

} // namespace
