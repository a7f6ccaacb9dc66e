// The online state and its one heartbeat on the virtual clock, the install,
// open and login reports, and the report manager's install date and room time.
#include "WebTestSupport.h"

#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"
#include "web_api/VMPromotionManager.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/UserDefaults.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>

using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerReply;
using peers::HttpPeerRequest;
using web_test::pump;

namespace {

platform::MainLoop& loop() { return platform::MainLoop::main(); }

// Each case gets its own local HTTP peer and a logged-in user with id 55. The three hosts and the
// current user are set through static or shared objects that outlive a case, so TearDown has to
// put them back.
class ReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_peer.serve(peers::serviceRoutes(std::make_shared<peers::ServiceWorld>()));
        ServerURL::setApiHost(m_peer.url("/"));
        ServerURL::setExternalHost("127.0.0.1:" + std::to_string(m_peer.port()), "http://");
        ServerURL::setStatisticsHost("127.0.0.1:" + std::to_string(m_peer.port()));
        m_user->ID = 55;
        // The core gets the same object that m_user points to. Cases change ID and isNew on it
        // afterwards and expect the code under test to see the change.
        VMWebClientManager::defaultWebClient().setCurrentUserItem(m_user);
    }
    void TearDown() override
    {
        // No room time left behind for a later case's log-out to report.
        VMPromotionManager::defaultManager().setValidTime(0);
        // State 2 is the one a log-out reports. It goes out before the user and the hosts are
        // taken away below, and while a virtual clock is still in place.
        NSObjectXX::statisticsWithType(2);
        loop().useVirtualClock(false);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        ServerURL::setApiHost("");
        ServerURL::setExternalHost("");
        ServerURL::setStatisticsHost("");
    }

    // Waits until path has been asked n times in all; then a moment more to
    // see that nothing else follows.
    bool asked(const std::string& path, size_t n)
    {
        // The count runs from the start of the case, not from the previous call. Waiting for "at
        // least n" and then comparing for equality catches extras: with n = 2, a third request
        // within the next 50 ms gives false. With n = 0 the first wait ends at once and the 50 ms
        // do all the checking.
        const bool reached = pump([&] { return m_peer.count(path) >= n; }, 5s);
        pump([] { return false; }, 50ms);
        return reached && m_peer.count(path) == n;
    }

    // The last request to path: a log-out also sends an online report, which
    // may arrive on either side of the one under test.
    HttpPeerRequest last(const std::string& path) const
    {
        // There is no break in the loop, so a later match replaces an earlier one. If nothing
        // matched, the caller gets a default-constructed request.
        HttpPeerRequest found;
        for (const auto& r : m_peer.requests())
            if (r.path == path)
                found = r;
        return found;
    }

    // The states of the online reports so far, each checked for its form.
    std::vector<int> states()
    {
        std::vector<int> out;
        // The groups are the user id, a one-digit state and a timestamp. A full match therefore
        // has four entries, the whole text being the first, and m[2] is the state.
        const std::regex form(R"(devbas:\{"uid":(\d+),"state":(\d),"ts":(\d+)\})");
        for (const auto& r : m_peer.requests()) {
            if (r.path != "/statistics/statistics")
                continue;
            std::smatch m;
            // The text needs a named variable, because the smatch keeps iterators into it and is
            // read after the match.
            const std::string log = r.param("log");
            EXPECT_TRUE(std::regex_match(log, m, form)) << log;
            EXPECT_EQ(r.params.size(), 1u);
            if (m.size() == 4)
                out.push_back(std::stoi(m[2]));
        }
        return out;
    }

    // For checks made after reports that were sent together, whose order of arrival is not fixed.
    std::vector<int> sortedStates()
    {
        auto all = states();
        std::sort(all.begin(), all.end());
        return all;
    }

    HttpPeer m_peer;
    std::shared_ptr<VMCurrentUserItem> m_user = std::make_shared<VMCurrentUserItem>();
};

TEST_F(ReportsTest, OneHeartbeatWhileAUserIsLoggedIn)
{
    // The virtual clock must be on before the first report, so that the beat is timed by advance()
    // and not by real time.
    loop().useVirtualClock(true);
    const std::string path = "/statistics/statistics";

    // State 0 and the first beat go out together and may arrive either way round.
    NSObjectXX::statisticsWithType(0);
    ASSERT_TRUE(asked(path, 2));
    EXPECT_EQ(sortedStates(), (std::vector<int>{0, 1}));

    // A second start (another screen) restarts the one chain, never a second one.
    NSObjectXX::statisticsWithType(0);
    ASSERT_TRUE(asked(path, 4));
    // One second short of the beat nothing may be sent. Both starts happened at the same virtual
    // time, so a second chain would beat in the same step and make the total 6 instead of 5 at 60
    // s.
    loop().advance(59s);
    ASSERT_TRUE(asked(path, 4));
    loop().advance(1s);
    ASSERT_TRUE(asked(path, 5));
    loop().advance(60s);
    ASSERT_TRUE(asked(path, 6));
    // The two zeros are the two starts. The four ones are the first beat of each start plus the
    // beats at 60 s and 120 s.
    EXPECT_EQ(sortedStates(), (std::vector<int>{0, 0, 1, 1, 1, 1}));

    // Log-out reports 2 with the old id and the chain stops.
    NSObjectXX::logout();
    ASSERT_TRUE(asked(path, 7));
    // The order of arrival is firm here, since the log-out report is the single one sent after the
    // sixth was seen.
    EXPECT_EQ(states().back(), 2);
    EXPECT_NE(m_peer.requests().back().param("log").find("\"uid\":55"), std::string::npos);
    // Three beat periods pass, so a chain that had survived the log-out would show up as extra
    // reports.
    loop().advance(180s);
    EXPECT_TRUE(asked(path, 7));

    // Without a user nothing is sent, and a chain whose user went ends at its tick.
    NSObjectXX::statisticsWithType(0);
    EXPECT_TRUE(asked(path, 7));
    // A new id on the same item is enough for reports to flow again, so it is the id that decides
    // whether there is a user.
    m_user->ID = 56;
    NSObjectXX::statisticsWithType(0);
    ASSERT_TRUE(asked(path, 9));
    // The id is missing just while the 60 s tick fires. It is back for the next 120 s, where a
    // chain that had merely skipped one beat would send two more reports and break the total of 9.
    m_user->ID = 0;
    loop().advance(60s);
    m_user->ID = 56;
    loop().advance(120s);
    EXPECT_TRUE(asked(path, 9));
}

TEST_F(ReportsTest, InstallThenOpenThenLoginReports)
{
    bool done = false;
    // The second report starts from the completion of the first, and the login report waits for
    // done. That fixes the order in which the peer sees them, so the checks below can go by index.
    NSObjectXX::ReportInstall(true, platform::sessionFree([&] {
                                  NSObjectXX::ReportInstall(false, platform::sessionFree([&] { done = true; }));
                              }));
    ASSERT_TRUE(pump([&] { return done; }));
    NSObjectXX::ReportLogin();
    ASSERT_TRUE(asked("/userinfo/stat/firstlogin.html", 1));

    const auto requests = m_peer.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].param("type"), "install");
    EXPECT_EQ(requests[1].param("type"), "open");
    // The common fields belong to the install and open reports. The login report has its own form,
    // checked after the loop.
    for (int i = 0; i < 2; ++i) {
        const auto& r = requests[i];
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.param("pid"), "160");
        // This checks the shape alone. Which pair holds the minutes and which the seconds is left
        // to the next case.
        EXPECT_TRUE(std::regex_match(r.param("time"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
        for (const char* key : {"version", "mac_code", "pversion", "equipment", "m"})
            EXPECT_FALSE(r.param(key).empty()) << key;
    }
    EXPECT_EQ(requests[2].param("uid"), "55");
    EXPECT_EQ(requests[2].param("time"), "0");
    EXPECT_EQ(requests[2].params.count("type"), 0u);
}

TEST_F(ReportsTest, InstallReportTimePutsSecondsBeforeMinutes)
{
    // The statistics service reads "yyyy-MM-dd HH:ss:mm": 14:05:37 goes out
    // as "14:37:05".
    const std::time_t before = std::time(nullptr);
    bool done = false;
    NSObjectXX::ReportInstall(true, platform::sessionFree([&] { done = true; }));
    ASSERT_TRUE(pump([&] { return done; }));
    const std::time_t after = std::time(nullptr);
    const auto requests = m_peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string sent = requests[0].param("time");

    std::vector<std::string> expected;
    // The report was stamped at some second between before and after, so every second in that
    // range is accepted. If the call ran from 14:05:37 to 14:05:38, both "14:37:05" and "14:38:05"
    // pass.
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local {};
        localtime_r(&t, &local);
        char text[64];
        // tm_year counts from 1900 and tm_mon from 0, hence the additions. The seconds are passed
        // ahead of the minutes on purpose.
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
            local.tm_mday, local.tm_hour, local.tm_sec, local.tm_min);
        expected.push_back(text);
    }
    EXPECT_NE(std::find(expected.begin(), expected.end(), sent), expected.end())
        << sent << " is not the time of the report with seconds before minutes";
}

TEST(PromotionQuery, IsSignedWithTheSharedText)
{
    // MD5 of the query followed by the default signing text, by Python's hashlib.
    EXPECT_EQ(VMPromotionManager::promotionQuery(1001, "dev", 95.4, "10", "20", "2.45.0"),
              "userid=1001&mac=dev&ip=dev&ontime=95&product=160&qid1=10&qid2=20&version=2.45.0"
              "&m=a8c9b879a66e16556d96bede6ae1a35e");
    EXPECT_EQ(VMPromotionManager::signText().size(), 21u);
}

TEST_F(ReportsTest, RoomTimeOfANewAccountIsClearedOnlyOnceReported)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        GTEST_SKIP() << "the older core sends nothing without a network";
    auto& manager = VMPromotionManager::defaultManager();
    manager.setValidTime(0);

    // An account that is not new adds nothing.
    m_user->isNew = false;
    // Moving the start date back stands in for a stay of 30 seconds, as stop() measures from that
    // date to now.
    manager.setStartDate(std::chrono::system_clock::now() - 30s);
    manager.stop();
    EXPECT_EQ(manager.validTime(), 0);
    manager.sendPromotion(false);
    EXPECT_TRUE(asked("/extend.php", 0));

    // Two stays of a new account add up.
    m_user->isNew = true;
    manager.start();
    // This replaces the date that start() has just set.
    manager.setStartDate(std::chrono::system_clock::now() - 30s);
    manager.stop();
    manager.setStartDate(std::chrono::system_clock::now() - 15s);
    manager.stop();
    // 30 s and 15 s make 45. The tolerance covers the moment that passes between setting the date
    // and stopping.
    EXPECT_NEAR(manager.validTime(), 45, 1);

    // A failed report keeps the time for the next log-out.
    m_peer.fail("GET", "/extend.php", peers::HttpPeerFailure::ServerError);
    // The failure set on the peer stays in force until it is set to None below.
    manager.sendPromotion(false);
    ASSERT_TRUE(asked("/extend.php", 1));
    EXPECT_NEAR(manager.validTime(), 45, 1);
    EXPECT_EQ(last("/extend.php").param("ontime"), "45");

    m_peer.fail("GET", "/extend.php", peers::HttpPeerFailure::None);
    manager.sendPromotion(false);
    ASSERT_TRUE(asked("/extend.php", 2));
    // The peer counts a request when it arrives, but the time is cleared once the answer is back,
    // so this needs a wait of its own.
    ASSERT_TRUE(pump([&] { return manager.validTime() == 0; }, 2s));

    // The synchronous form gives up after a few attempts.
    manager.setValidTime(10);
    m_peer.fail("GET", "/extend.php", peers::HttpPeerFailure::ServerError);
    // The main thread is blocked in join() and runs no loop meanwhile, so the synchronous form has
    // to finish its attempts without it.
    std::thread worker([&] { manager.sendPromotion(true); });
    worker.join();
    // Two requests came from the asynchronous sends above. The rest are the attempts of this one
    // call, all of them over once the thread has been joined.
    EXPECT_EQ(m_peer.count("/extend.php"), 2u + VMPromotionManager::kSynchronousAttempts);
    EXPECT_EQ(manager.validTime(), 10);
    m_user->isNew = false;
}

TEST_F(ReportsTest, ALogOutReportsTheRoomTimeOfANewAccount)
{
    // With the status forced to 1 the case does not depend on the network of the machine. Passing
    // nullopt at the end takes the override away again.
    VMUitily::defaultUitily().setNetWorkStatusOverride(1);
    auto& manager = VMPromotionManager::defaultManager();
    m_user->isNew = true;
    manager.setValidTime(0);
    manager.setStartDate(std::chrono::system_clock::now() - 30s);
    // There is no call to stop() and the stored time is 0, so the 30 seconds expected below have
    // to be added up by the log-out itself.
    NSObjectXX::logout();
    ASSERT_TRUE(asked("/extend.php", 1));
    const auto sent = last("/extend.php");
    EXPECT_EQ(sent.param("userid"), "55");  // the user who logged out
    EXPECT_EQ(sent.param("ontime"), "30");
    ASSERT_TRUE(pump([&] { return manager.validTime() == 0; }, 2s));
    m_user->isNew = false;
    VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);
}

TEST(StatisticsHost, HttpsUnlessALoopbackHost)
{
    struct Row {
        const char* host;
        const char* scheme;  // the setting; "" for none
        const char* base;
    };
    const Row rows[] = {
        {"stat.velmora.com", "", "https://stat.velmora.com"},          // the default
        {"stat.velmora.com:8080", "http", "https://stat.velmora.com:8080"}, // never plain http outside
        {"127.0.0.1:9", "", "http://127.0.0.1:9"},                     // a loopback peer
        {"127.0.0.1:9", "https", "https://127.0.0.1:9"},               // a loopback peer speaking TLS
    };
    auto& defaults = platform::UserDefaults::standard();
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.host) + " " + row.scheme);
        ServerURL::setStatisticsHost(row.host);
        // An empty scheme removes the key, so that those rows run with no setting at all, whatever
        // the row before left behind.
        if (*row.scheme)
            defaults.set("VMStatisticsScheme", row.scheme);
        else
            defaults.removeObjectForKey("VMStatisticsScheme");
        EXPECT_EQ(ServerURL::statisticsBase(), row.base);
    }
    defaults.removeObjectForKey("VMStatisticsScheme");
    ServerURL::setStatisticsHost("");
}

TEST(HostSettings, EveryHostKeyIsReadFromTheSettingsFirst)
{
    auto& defaults = platform::UserDefaults::standard();
    // The value without a setting is noted first, to compare with once the keys are gone.
    const std::string before = ServerURL::olderHost("VMAnchorIndexHost");
    defaults.set("VMAnchorIndexHost", "https://anchor.example.org:19001/");
    defaults.set("VMStatisticsHost", "stat.example.org");
    EXPECT_EQ(ServerURL::olderHost("VMAnchorIndexHost"), "https://anchor.example.org:19001/");
    // The statistics host is stored bare and gets its scheme added, whereas the anchor host above
    // comes back exactly as it was stored.
    EXPECT_EQ(ServerURL::statisticsBase(), "https://stat.example.org");
    EXPECT_EQ(VMWebClientManager::setting("VMMpsHost", "mps.velmora.com"), "mps.velmora.com");
    defaults.set("VMMpsHost", "127.0.0.1");
    EXPECT_EQ(VMWebClientManager::setting("VMMpsHost", "mps.velmora.com"), "127.0.0.1");
    for (const char* key : {"VMAnchorIndexHost", "VMStatisticsHost", "VMMpsHost"})
        defaults.removeObjectForKey(key);
    EXPECT_EQ(ServerURL::olderHost("VMAnchorIndexHost"), before);
}

TEST_F(ReportsTest, InstallDateStaysUntilConfirmed)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        GTEST_SKIP() << "the older core sends nothing without a network";
    auto& manager = VMPromotionManager::defaultManager();
    manager.setup();
    EXPECT_TRUE(platform::UserDefaults::standard().dateForKey("PROMOTION_SETUPDATE").has_value());

    struct Row {
        const char* reply;
        bool kept;
    };
    // Just the body "1" confirms the install; an empty body or "ok" arrives as a successful answer
    // and still keeps the date. The confirming row comes last because it removes the date that the
    // other rows expect to find.
    const Row rows[] = {{"0", true}, {"", true}, {"ok", true}, {"1", false}};
    size_t sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        m_peer.route("GET", "/interface/clientlog/e.gig", HttpPeerReply::text(row.reply));
        manager.sendSetuptime();
        ASSERT_TRUE(asked("/interface/clientlog/e.gig", ++sent));
        // The request has been counted, but its answer may still be on the way. The rows that keep
        // the date have no change to wait for, so a fixed time is given.
        pump([] { return false; }, 100ms);
        EXPECT_EQ(platform::UserDefaults::standard().dateForKey("PROMOTION_SETUPDATE").has_value(), row.kept);
    }
    // The query is compared in its unescaped form, since the separators may travel
    // percent-encoded.
    const auto query = platform::percentUnescape(m_peer.requests().back().query);
    EXPECT_NE(query.find("velmora||0||"), std::string::npos) << query;
    EXPECT_NE(query.find("||install||"), std::string::npos) << query;
    EXPECT_NE(query.find(VMPromotionManager::kReportId), std::string::npos) << query;
    manager.setSetupDate(std::nullopt);
}

TEST_F(ReportsTest, InstallDateAnswerReachesTheManagerWhileAnotherSenderHoldsTheCore)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        GTEST_SKIP() << "the older core sends nothing without a network";
    auto& manager = VMPromotionManager::defaultManager();
    auto& core = VMWebClientManager::defaultWebClient();
    manager.setup();
    m_peer.route("GET", "/interface/clientlog/e.gig", HttpPeerReply::text("1"));
    // The peer holds back its answer until release(), which keeps the report in flight while the
    // other sender takes over the core.
    m_peer.hold("GET", "/interface/clientlog/e.gig");
    m_peer.route("GET", "/other", HttpPeerReply::text("other"));

    // The launch goes on with other senders while the report is in flight.
    manager.sendSetuptime();
    auto other = std::make_shared<web_test::RecordingReceiver>();
    // From here the shared core has a different delegate from the one in place when the report was
    // sent.
    core.setHttpDelegate(other);
    core.API(m_peer.url("/other"), std::nullopt);
    m_peer.release("GET", "/interface/clientlog/e.gig");

    // The date goes away only if the answer "1" still found its way to the manager.
    ASSERT_TRUE(pump([&] { return !platform::UserDefaults::standard().dateForKey("PROMOTION_SETUPDATE"); }, 5s));
    ASSERT_TRUE(pump([&] { return other->count() == 1; }, 5s));
    pump([] { return false; }, 50ms);
    // A count of one with the body "other" shows that the answer to the install report was not
    // handed to the new delegate as well.
    ASSERT_EQ(other->count(), 1u);
    EXPECT_EQ(other->heard()[0].body, "other");
    core.setHttpDelegate({});
    manager.setSetupDate(std::nullopt);
}

} // namespace
