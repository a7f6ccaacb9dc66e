// The older services' XML answers built to expand: the list service's room
// search and the pay check, each naming a DTD's entity 30,000 times. Each is
// refused (the screen hears "no rooms", the pay check nothing) within a
// second of CPU and 100 MB, measured in a child process killed after a few
// seconds of CPU, by the growth of its peak resident size.
#include "WebTestSupport.h"
#include "foundation/VMFormRequest.h"
#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "support/BoundedChild.h"
#include "support/CostBounds.h"
#include "support/ExpandingXml.h"
#include "web_api/VMOlderServiceClient.h"
#include "web_api/VMOtherWebClientDelegate.h"
#include "web_api/VMOtherWebClientManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using test_support::entityDoctype;
using test_support::entityReferences;

class SearchScreen : public VMWebClientDelegate {
public:
    void OnSearchIDResult(const std::optional<RoomList>& rooms) override { answers.push_back(rooms); }
    std::vector<std::optional<RoomList>> answers;
};

class PayCheckScreen : public VMOtherWebClientDelegate {
public:
    void OnGetPayCheck(const std::string& recode, const std::string& message) override
    {
        checks.push_back(recode + "," + message);
    }
    std::vector<std::string> checks;
};

// What the screen heard: -1 nothing, 0 "no rooms", else the rooms found.
long searchAnswer(const std::string& xml)
{
    auto& core = VMWebClientManager::defaultWebClient();
    auto& older = VMOlderServiceClient::defaultClient();
    auto screen = std::make_shared<SearchScreen>();
    core.setDelegate(screen);
    older.getNewTLSInfoResulta(older.listServiceURL("&search_id=5"), std::vector<uint8_t>(xml.begin(), xml.end()));
    core.setDelegate({});
    if (screen->answers.empty())
        return -1;
    return screen->answers.back() ? long(screen->answers.back()->size()) : 0;
}

// How many pay checks reached the screen.
long payChecks(const std::string& xml)
{
    auto& client = VMOtherWebClientManager::defaultWebClient();
    auto screen = std::make_shared<PayCheckScreen>();
    client.setDelegate(screen);
    client.receiveData(
        web_test::finishedRequest("http://127.0.0.1:9/chat/paychecks_v_3_xml.php?hid=5&uid=7&recive=1", xml));
    client.setDelegate({});
    return long(screen->checks.size());
}

} // namespace

TEST(ExpandingAnswersTest, AnswersThatDeclareEntitiesAreRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    struct Row {
        const char* why;
        long (*reader)(const std::string&);
        std::string xml;
        long refused; // what the reader answers for a refused document
    } rows[] = {
        // 156 KB that took 27 s and 3.8 GB, then ran out of memory, on the
        // main thread.
        {"a room search naming a 64 KB entity 30,000 times", &searchAnswer,
         entityDoctype("find_room", 64 * 1024) + "<find_room><hall id=\"7\" name=\"a\">" + entityReferences(30000) +
             "</hall></find_room>",
         0},
        // Quadratic through the attribute's value: 21 s for 4,000.
        {"a pay check naming a small entity 30,000 times in its message", &payChecks,
         entityDoctype("checks", 64) + "<checks><wage recode=\"1\" msg=\"" + entityReferences(30000) +
             "\"/></checks>",
         0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto cost = test_support::costInChild([&] { return row.reader(row.xml); }, 4);
        EXPECT_TRUE(cost.finished) << "killed after 4 s of CPU, or crashed";
        if (!cost.finished)
            continue;
        EXPECT_EQ(cost.result, row.refused);
        EXPECT_LT(cost.cpuSeconds, 1.0);
        EXPECT_LT(cost.peakGrowthMiB, 100);
    }
}

TEST(ExpandingAnswersTest, TheSameAnswersWithoutADtdAreRead)
{
    EXPECT_EQ(searchAnswer("<?xml version=\"1.0\"?><find_room><hall id=\"7\" name=\"a\">x</hall></find_room>"), 1);
    EXPECT_EQ(payChecks("<?xml version=\"1.0\"?><checks><wage recode=\"1\" msg=\"ok\"/></checks>"), 1);
}
