#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"

#include "platform/Analytics.h"
#include "platform/AppHome.h"
#include "platform/CallbackScope.h"
#include "platform/Files.h"
#include "platform/LoginAttempt.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"

#include "peers/HttpPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerReply;

namespace {

class LaunchStepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::files::remove(wordFile());
        VMWebClientManager::defaultWebClient().setServiceHosts(m_peer.url("/"), m_peer.url("/cdn/"));
    }
    void TearDown() override
    {
        platform::files::remove(wordFile());
        platform::UserDefaults::standard().removeObjectForKey("ISUTF8");
    }

    static std::filesystem::path wordFile() { return platform::AppHome::documents() / "Word_410.qxw"; }

    // Runs the download to its end on the main loop; nothing when it hangs.
    // The waiter stays with the process's client until an answer comes: bound
    // in a scope of the call, one left by a hung download hears nothing of a
    // later case's answer.
    std::optional<bool> download()
    {
        std::optional<bool> saved;
        platform::CallbackScope scope(platform::CallbackScope::outlivesSessions);
        VMWebClientManager::defaultWebClient().getIllegalWordQXW(scope.bind([&](bool ok) { saved = ok; }));
        platform::MainLoop::main().runUntil([&] { return saved.has_value(); }, 10s);
        return saved;
    }

    HttpPeer m_peer;
};

TEST_F(LaunchStepsTest, WordListIsKeptInDocumentsByteForByte)
{
    // Only a list the filter can read is kept: the shipped one serves.
    const std::string list =
        platform::files::readText(std::filesystem::path(VELMORA_RESOURCES_DIR) / "Word_410.qxw").value_or("");
    ASSERT_FALSE(list.empty());
    m_peer.route("GET", "/keyword/Word_410.qxw", HttpPeerReply::text(list, "application/octet-stream"));

    EXPECT_EQ(download(), true);
    EXPECT_EQ(platform::files::readText(wordFile()), list);
}

// The word list is public: asked for at the login gate, it is kept when its
// answer comes after a login, which ended the gate's session meanwhile.
TEST_F(LaunchStepsTest, AWordListAskedForAtTheLoginGateIsKeptWhenItComesAfterALogin)
{
    const std::string list =
        platform::files::readText(std::filesystem::path(VELMORA_RESOURCES_DIR) / "Word_410.qxw").value_or("");
    ASSERT_FALSE(list.empty());
    m_peer.route("GET", "/keyword/Word_410.qxw", HttpPeerReply::text(list, "application/octet-stream"));
    m_peer.hold("GET", "/keyword/Word_410.qxw");
    std::optional<bool> saved;
    // The case's own life, not the gate's session (see download()).
    platform::CallbackScope scope(platform::CallbackScope::outlivesSessions);
    VMWebClientManager::defaultWebClient().getIllegalWordQXW(scope.bind([&](bool ok) { saved = ok; }));
    ASSERT_TRUE(m_peer.waitForRequests(1, 10s));
    platform::LoginAttempt::begin();
    platform::LoginAttempt::loggedIn();
    m_peer.release("GET", "/keyword/Word_410.qxw");
    platform::MainLoop::main().runUntil([&] { return saved.has_value(); }, 10s);
    EXPECT_EQ(saved, true);
    EXPECT_EQ(platform::files::readText(wordFile()), list);
}

TEST_F(LaunchStepsTest, AFailedDownloadKeepsTheListAlreadyThere)
{
    ASSERT_TRUE(platform::files::writeAtomic(wordFile(), std::string_view("kept")));
    struct Case {
        const char* name;
        HttpPeerReply reply;
    };
    const Case cases[] = {
        {"not found", HttpPeerReply::text("<html>missing</html>", "text/html", 404)},
        {"server error", HttpPeerReply::text("oops", "text/plain", 500)},
        {"empty body", HttpPeerReply::text("", "application/octet-stream")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_peer.route("GET", "/keyword/Word_410.qxw", c.reply);
        EXPECT_EQ(download(), false);
        EXPECT_EQ(platform::files::readText(wordFile()), std::string("kept"));
    }
}

TEST_F(LaunchStepsTest, Utf8SwitchIsOnAtOnceAndTheSwitchFileIsStillAsked)
{
    m_peer.route("GET", "/cdn/ISUTF.txt", HttpPeerReply::text("0"));
    VMWebClientManager::defaultWebClient().checkIsUTF8();
    // Set before the reply, whatever the file says.
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("ISUTF8"), "1");
    ASSERT_TRUE(m_peer.waitForRequests(1, 10s));
    const auto request = m_peer.requests().front();
    EXPECT_EQ(request.path, "/cdn/ISUTF.txt");
    // "a" is the time in seconds with six decimals, so no cache answers it.
    const std::string a = request.param("a");
    ASSERT_EQ(a.size() - a.find('.'), 7u) << a;
    EXPECT_GT(std::strtod(a.c_str(), nullptr), 1.6e9);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("ISUTF8"), "1");
}

TEST_F(LaunchStepsTest, FinishingTheLaunchStartsAnalytics)
{
    const int updatesBefore = platform::Analytics::shared().onlineConfigUpdates();
    VMWebClientManager::defaultWebClient().didFinishLaunching();
    EXPECT_TRUE(platform::Analytics::shared().isStarted());
    EXPECT_EQ(platform::Analytics::shared().appKey(), VMUitily::defaultUitily().velmoraUmengShareKey());
    // Policy 1, the channel ids rather than the distribution channel, the
    // online configuration asked for and the version told.
    EXPECT_EQ(platform::Analytics::shared().reportPolicy(), 1);
    EXPECT_EQ(platform::Analytics::shared().channelId(), VMWebClientManager::defaultWebClient().getChannelId());
    EXPECT_EQ(platform::Analytics::shared().onlineConfigUpdates(), updatesBefore + 1);
    EXPECT_EQ(platform::Analytics::shared().appVersion(), VMWebClientManager::defaultWebClient().currentVersion);
}

} // namespace
