// The console driver in the test's own process, against the demo world's
// HTTP services, on the main loop's virtual clock: a command's answer counts
// only for that command, and the logged-in test follows the account that
// `login` logged in. What the driver prints is read back from its output.
#include "ConsoleDriver.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/VMZORPSessionState.h"
#include "model/ModelContext.h"
#include "model/VMCurrentUserItem.h"
#include "peers/AccountServerPeer.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "room_service/VMRoomWebClientManager.h"
#include "support/TempAppHome.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

[[maybe_unused]] const test_support::TempAppHome& gHome = test_support::TempAppHome::install("velmora-console");

constexpr const char* kLogin = "/userinfo/loginphone/login.html";
constexpr const char* kBalance = "/userinfo/getuserinfo/virtual.html";

class ConsoleDriverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop.bindToCurrentThread();
        loop.useVirtualClock(true);
        peer.serve(peers::serviceRoutes(world));
        ServerURL::setApiHost(peer.url("/"));
        ServerURL::setExternalHost("127.0.0.1:" + std::to_string(peer.port()));
        VMUitily::defaultUitily().setNetWorkStatusOverride(1);
        // What the driver prints goes to a file of the test's own.
        std::fflush(stdout);
        m_savedStdout = ::dup(STDOUT_FILENO);
        m_outputPath = gHome.path() / "console.out";
        std::FILE* file = std::fopen(m_outputPath.c_str(), "w");
        ASSERT_NE(file, nullptr);
        ::dup2(::fileno(file), STDOUT_FILENO);
        std::fclose(file);
    }
    void TearDown() override
    {
        driver.reset();
        std::fflush(stdout);
        ::dup2(m_savedStdout, STDOUT_FILENO);
        ::close(m_savedStdout);
        loop.drain();
        ServerURL::setApiHost("");
        ServerURL::setExternalHost("");
        VMUitily::defaultUitily().setNetWorkStatusOverride(std::nullopt);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        loop.useVirtualClock(false);
    }

    // The printed lines whose kind is `kind` (their text only).
    std::vector<std::string> printed(const std::string& kind)
    {
        std::fflush(stdout);
        std::ifstream in(m_outputPath);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // "HH:MM:SS.mmm kind     text"
            if (line.size() < 14)
                continue;
            std::istringstream words(line.substr(13));
            std::string word;
            words >> word;
            if (word != kind)
                continue;
            std::string text;
            std::getline(words >> std::ws, text);
            lines.push_back(text);
        }
        return lines;
    }
    bool waitOnMain(const std::function<bool()>& pred) { return loop.runUntil(pred, 10s); }
    bool loggedInAs(int64_t id)
    {
        auto user = model::loggedInUser();
        return user && user->ID == id;
    }

    platform::MainLoop& loop = platform::MainLoop::main();
    std::shared_ptr<peers::ServiceWorld> world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer peer;
    std::unique_ptr<ConsoleDriver> driver = std::make_unique<ConsoleDriver>();

private:
    int m_savedStdout = -1;
    std::filesystem::path m_outputPath;
};

} // namespace

// A login answered after its time-out prints nothing and does not end the
// `wait` running by then; that wait still takes its whole ten seconds. The
// app took the login in all the same, and so the console has him.
TEST_F(ConsoleDriverTest, AnAnswerAfterItsTimeOutCountsForNothing)
{
    peer.hold("POST", kLogin);
    driver->feed(std::string("login ") + peers::ServiceWorld::kAccountPhone + " sandbox-password");
    driver->feed("wait 10");
    driver->feed("help");
    ASSERT_TRUE(peer.waitForRequests(1, 10s));
    loop.advance(ConsoleDriver::kCommandTimeout);
    loop.drain();
    ASSERT_EQ(printed("error"), std::vector<std::string>{"login: no answer within 30 s"});

    loop.advance(5000ms);
    peer.release("POST", kLogin);
    // The web API takes the late answer in; the console does not.
    ASSERT_TRUE(waitOnMain([&] { return loggedInAs(peers::ServiceWorld::kAccountId); }));
    loop.drain();
    EXPECT_TRUE(printed("login").empty());
    EXPECT_TRUE(printed("help").empty()) << "the wait goes on";
    loop.advance(4999ms);
    loop.drain();
    EXPECT_TRUE(printed("help").empty()) << "the wait goes on";
    loop.advance(1ms);
    loop.drain();
    EXPECT_FALSE(printed("help").empty());

    // The console printed nothing of the late answer, but the app took the
    // login in, and the console and the app have one user: he is logged in.
    driver->feed("balance");
    loop.drain();
    for (const auto& error : printed("error"))
        EXPECT_NE(error, "balance: not logged in (login PHONE PASSWORD first)");
}

// The service ends the login elsewhere (the user item loses the account's id)
// and a room's server then names the same item a visitor: the account's
// token is still in it, but the console no longer counts anyone logged in.
TEST_F(ConsoleDriverTest, AfterAForcedLogOutNothingIsSentAsTheAccount)
{
    driver->feed(std::string("login ") + peers::ServiceWorld::kAccountPhone + " sandbox-password");
    ASSERT_TRUE(waitOnMain([&] { return !printed("login").empty(); }));
    loop.drain();
    auto user = model::loggedInUser();
    ASSERT_TRUE(user);
    ASSERT_FALSE(user->zorpToken.empty());

    NSObjectXX::logout();
    VMRoomWebClientManager::defaultWebClient()->OnVisitorUserInfo(3001, "guest", 1);
    ASSERT_EQ(user->ID, 3001);
    ASSERT_FALSE(user->zorpToken.empty()) << "the token stays in the item";

    driver->feed("balance");
    loop.drain();
    EXPECT_EQ(printed("error").back(), "balance: not logged in (login PHONE PASSWORD first)");
    EXPECT_EQ(peer.count(kBalance), 0u);
}

// `accountlogin` logs in over the account server through the account client
// (the password never printed), and each balance the account client reports
// becomes a balance line.
TEST_F(ConsoleDriverTest, AccountLoginGoesThroughTheAccountServerAndBalancesArePrinted)
{
    peers::AccountServerPeer account;
    account.serveWorld(world);
    auto& defaults = platform::UserDefaults::standard();
    for (int host = 0; host < 3; ++host)
        defaults.set("VMAccountServerHost" + std::to_string(host + 1), peers::AccountServerPeer::hostAddress(host));
    defaults.set("VMAccountServerPort", static_cast<int64_t>(account.port()));

    driver->feed(std::string("accountlogin ") + peers::ServiceWorld::kAccountPhone + " sandbox-password");
    ASSERT_TRUE(waitOnMain([&] { return !printed("login").empty() || !printed("error").empty(); }));
    EXPECT_EQ(printed("login"), std::vector<std::string>{"logged in to the account server as 1001"});
    EXPECT_EQ(printed("command"), std::vector<std::string>{"accountlogin 13800000000 ***"});
    EXPECT_TRUE(loggedInAs(peers::ServiceWorld::kAccountId));

    model::loggedInUser()->setUserBalance(1234);
    VMZORPSessionState::shared().OnZORPUserBalance();
    EXPECT_EQ(printed("balance"), std::vector<std::string>{"1234 coins (account)"});
}

// `sing` takes the rest of the line as the song's name and sings only while
// live: refused before `golive` without asking the song service anything.
TEST_F(ConsoleDriverTest, SingingNeedsABroadcastAndASongName)
{
    driver->feed("sing");
    driver->feed("sing Sing   along");
    loop.drain();
    EXPECT_EQ(printed("error"), (std::vector<std::string>{"usage: sing SONG", "sing: not live (golive first)"}));
    EXPECT_EQ(printed("command"), std::vector<std::string>{"sing Sing   along"});
    EXPECT_TRUE(printed("sing").empty());
    EXPECT_EQ(peer.count("/V10/Song/Search"), 0u);
}

// `frames` prints what the window counted, as the window's host hands it;
// without a window it says so.
TEST_F(ConsoleDriverTest, FramesPrintsTheWindowsCountsOrThatThereIsNone)
{
    driver->feed("frames");
    loop.drain();
    EXPECT_EQ(printed("frames"), std::vector<std::string>{"no window"});
    int asked = 0;
    driver->onFrames([&] { return "drawn " + std::to_string(++asked) + " shown 1"; });
    driver->feed("frames");
    loop.drain();
    EXPECT_EQ(printed("frames"), (std::vector<std::string>{"no window", "drawn 1 shown 1"}));
}
