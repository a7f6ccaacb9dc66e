// The core's launch-time work against the HTTP services peer: the carrier
// lookup and what the mic media side is told, the first-launch settings, the
// two remote switches and the word-list download.
#include "WebTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "peers/HttpPeer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace std::chrono_literals;
using peers::HttpPeer;
using peers::HttpPeerFailure;
using peers::HttpPeerReply;
using web_test::core;
using web_test::defaults;
using web_test::pump;

namespace {


// Keeps each number it is told in call order, so a test can wait for the list to grow and then
// read the newest entry.
class MediaSide : public VMMediaNetworkLink {
public:
    void OnCheckNetWorkType(int32_t type) override { told.push_back(type); }
    std::vector<int32_t> told;
};

// Points the core's hosts at one peer under different prefixes, so a request's path shows which
// host setting it was built from: /keyword/ files come from the first service host, /cdn/ files
// from the second, the carrier query from /list/. The tests share the object behind core(), so
// SetUp also puts the carrier number back to 0.
class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core().setRequestTimeouts(2s, 2s);
        core().setServiceHosts(m_peer.url("/"), m_peer.url("/cdn/"));
        core().setListServiceHost(m_peer.url("/list/"));
        core().setMediaNetworkLink(m_media);
        core().setNetworkType(0);
    }
    void TearDown() override { core().setRequestTimeouts(10s, 20s); }

    // Waits for one more entry, not for a certain number, because the media side is told after
    // failed and keyless lookups too. The ASSERT leaves only this helper; a test that calls it
    // runs on to its own checks.
    void lookUpCarrier()
    {
        const size_t before = m_media->told.size();
        core().getNetWorkType();
        ASSERT_TRUE(pump([&] { return m_media->told.size() == before + 1; }));
    }

    HttpPeer m_peer;
    std::shared_ptr<MediaSide> m_media = std::make_shared<MediaSide>();
};

// Sends the text as GB18030 bytes. Chinese text sent this way is not valid UTF-8, while plain
// ASCII text has the same bytes in both.
HttpPeerReply gbText(const std::string& text)
{
    auto reply = HttpPeerReply::text(text, "text/plain");
    reply.gb18030 = true;
    return reply;
}

TEST_F(LaunchTest, CarrierLookupReadsOneDigitAndTellsTheMediaSide)
{
    struct Row {
        const char* why;
        std::string reply;
        int32_t type;
    };
    const Row rows[] = {
        {"carrier 5", "广东省深圳市 isp_nu=5", 5},
        // One character is read: 12 is carrier 1.
        {"two digits", "isp_nu=12&city=北京", 1},
        {"no digit", "isp_nu=x", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // Cleared for each row, so that the check below proves this lookup set it and not an
        // earlier one.
        core().setIsGetNerWorkType(false);
        m_peer.route("GET", "/list/cgi-bin/query_isp.fcgi", gbText(row.reply));
        lookUpCarrier();
        EXPECT_EQ(core().networkType(), row.type);
        EXPECT_EQ(m_media->told.back(), row.type);
        EXPECT_TRUE(core().isGetNerWorkType());
    }
    // The last row left the number at 0, so the name checked next can only come from this reply's
    // 5.
    m_peer.route("GET", "/list/cgi-bin/query_isp.fcgi", gbText("isp_nu=5"));
    lookUpCarrier();
    EXPECT_EQ(core().networkTypeString(), "联通");
    // The location text is the reply read as UTF-8 (the recharge screen searches it).
    m_peer.route("GET", "/list/cgi-bin/query_isp.fcgi", HttpPeerReply::text("深圳 isp_nu=4"));
    // Leaves the number at 4, which the keyless and failed lookups below have to preserve.
    lookUpCarrier();
    EXPECT_EQ(core().locationInfo(), "深圳 isp_nu=4");

    // A reply without the key, or ending right after it, changes nothing; the old number is told again.
    for (const char* text : {"no carrier here", "isp_nu="}) {
        m_peer.route("GET", "/list/cgi-bin/query_isp.fcgi", gbText(text));
        lookUpCarrier();
        EXPECT_EQ(core().networkType(), 4);
        EXPECT_EQ(m_media->told.back(), 4);
    }
    // Both keyless replies are ASCII and would read as UTF-8, so the text stayed because no digit
    // was found, not because decoding failed.
    EXPECT_EQ(core().locationInfo(), "深圳 isp_nu=4");

    // A failed lookup tells 0 and keeps the number.
    m_peer.fail("GET", "/list/cgi-bin/query_isp.fcgi", HttpPeerFailure::Refused);
    core().setIsGetNerWorkType(false);
    lookUpCarrier();
    // The told number and the stored one differ here: the media side hears 0 while the core still
    // holds 4.
    EXPECT_EQ(m_media->told.back(), 0);
    EXPECT_EQ(core().networkType(), 4);
    EXPECT_TRUE(core().isGetNerWorkType());
}

// The carrier lookup has a host of its own; unset, it is the list service's.
TEST_F(LaunchTest, CarrierLookupGoesToItsOwnHostSetting)
{
    m_peer.route("GET", "/list/cgi-bin/query_isp.fcgi", gbText("isp_nu=3"));
    m_peer.route("GET", "/isp/cgi-bin/query_isp.fcgi", gbText("isp_nu=5"));
    defaults().set("VMCarrierHost", m_peer.url("/isp/"));
    lookUpCarrier();
    // The setting is read at each lookup, so removing it is enough to send the next one back to
    // the list host, which answers 3 instead of 5.
    defaults().removeObjectForKey("VMCarrierHost");
    EXPECT_EQ(core().networkType(), 5);
    size_t toList = 0;
    // Searching backwards from position 0 can match only at the start, so this counts the paths
    // that begin with /list/.
    for (const auto& request : m_peer.requests())
        toList += request.path.rfind("/list/", 0) == 0 ? 1 : 0;
    EXPECT_EQ(toList, 0u);

    lookUpCarrier();
    EXPECT_EQ(core().networkType(), 3);
}

TEST_F(LaunchTest, FirstLaunchDefaultsAreWrittenOnce)
{
    // Without this marker the next launch counts as the first one.
    defaults().removeObjectForKey("isFirstLAUNCH");
    core().didFinishLaunching();
    EXPECT_TRUE(defaults().boolForKey("isFirstLAUNCH"));
    EXPECT_TRUE(defaults().boolForKey("saveUserInfo"));
    EXPECT_FALSE(defaults().boolForKey("tipUnread"));
    EXPECT_TRUE(defaults().boolForKey("soundTipWhenWWAN"));
    EXPECT_EQ(defaults().stringForKey("userDefaultsLocalVersion"), core().currentVersion);
    // The user's own choice survives the next launch.
    defaults().set("saveUserInfo", false);
    // The marker is set by now. Writing the defaults again would turn saveUserInfo back to true,
    // as it was after the first launch.
    core().didFinishLaunching();
    EXPECT_FALSE(defaults().boolForKey("saveUserInfo"));
}

TEST_F(LaunchTest, AVersionIsNewOnlyOnce)
{
    defaults().set("userDefaultsLocalVersion", "0.0.1-old");
    // Asking has a side effect: the call that answers true also records the version, so a second
    // caller gets false.
    EXPECT_TRUE(core().isNewVersionWithLocal());
    EXPECT_FALSE(core().isNewVersionWithLocal());
}

TEST_F(LaunchTest, Utf8SwitchIsOnAfterLaunchWhateverTheFileSays)
{
    m_peer.route("GET", "/cdn/ISUTF.txt", HttpPeerReply::text("0"));
    m_peer.fail("GET", "/cdn/ISUTF.txt", HttpPeerFailure::ServerError);
    defaults().removeObjectForKey("ISUTF8");
    core().checkIsUTF8();
    // Checked as soon as the call returns, with the key removed beforehand, so the switch is
    // turned on without waiting for the reply.
    EXPECT_EQ(defaults().stringForKey("ISUTF8"), "1");
    ASSERT_TRUE(m_peer.waitForRequests(1, 10s));
    EXPECT_EQ(m_peer.requests()[0].path, "/cdn/ISUTF.txt");
}

TEST_F(LaunchTest, LimitedCitiesAreKeptOrRemoved)
{
    auto read = [&] {
        // Set by the callback on the background queue and polled on this thread, hence atomic.
        std::atomic<bool> done{false};
        // The list is stored on a background queue, which posts nothing to
        // the main loop: without a wake the pump would sleep to its time-out.
        core().getLimitCity(platform::sessionFree([&] {
            // Set before the wake, so that the woken pump finds its condition already true.
            done = true;
            platform::MainLoop::main().wake();
        }));
        return pump([&] { return done.load(); });
    };
    m_peer.route("GET", "/cdn/limit_city.txt", HttpPeerReply::text("北京|上海"));
    ASSERT_TRUE(read());
    EXPECT_EQ(defaults().stringForKey("LIMITCITY"), "北京|上海");
    ASSERT_FALSE(m_peer.requests().back().param("a").empty());

    struct Row {
        const char* why;
        HttpPeerFailure failure;
        HttpPeerReply reply;
    };
    const Row rows[] = {
        {"refused", HttpPeerFailure::Refused, HttpPeerReply::text("北京")},
        {"server error", HttpPeerFailure::ServerError, HttpPeerReply::text("北京")},
        {"not UTF-8", HttpPeerFailure::None, gbText("北京")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // An old list is planted for each row, so a null afterwards proves it was removed and not
        // merely never stored.
        defaults().set("LIMITCITY", "old");
        m_peer.route("GET", "/cdn/limit_city.txt", row.reply);
        // The None of the last row lifts the server error left by the row before; its reply then
        // arrives whole and is turned down for its encoding.
        m_peer.fail("GET", "/cdn/limit_city.txt", row.failure);
        ASSERT_TRUE(read());
        EXPECT_TRUE(defaults().objectForKey("LIMITCITY").is_null());
    }
}

class WordListTest : public LaunchTest {
protected:
    static std::filesystem::path kept() { return platform::AppHome::documents() / "Word_410.qxw"; }
    static std::string shippedList()
    {
        // An unreadable file gives an empty string, which the test rejects before it serves the
        // list.
        return platform::files::readText(std::filesystem::path(VELMORA_RESOURCES_DIR) / "Word_410.qxw").value_or("");
    }
    // Stays empty if no callback comes before the pump gives up. An empty optional equals neither
    // true nor false, so a lost callback fails both kinds of check instead of passing for a
    // refused download.
    std::optional<bool> download()
    {
        std::optional<bool> saved;
        core().getIllegalWordQXW(platform::sessionFree([&](bool ok) { saved = ok; }));
        pump([&] { return saved.has_value(); });
        return saved;
    }
};

TEST_F(WordListTest, OnlyAGoodReplyReplacesTheKeptCopy)
{
    const std::string list = shippedList();
    ASSERT_FALSE(list.empty());
    m_peer.route("GET", "/keyword/Word_410.qxw", HttpPeerReply::text(list, "application/octet-stream"));
    EXPECT_EQ(download(), true);
    EXPECT_EQ(platform::files::readText(kept()), list);

    struct Row {
        const char* why;
        HttpPeerReply reply;
        HttpPeerFailure failure;
    };
    // Several rows carry the complete list, so only the status or the transfer can be the reason
    // to refuse it: "not found" differs from the good reply by its 404 alone.
    const Row rows[] = {
        // A portal's error page with status 200 is no word list.
        {"error page", HttpPeerReply::text("<html><body>维护中</body></html>", "text/html"), HttpPeerFailure::None},
        {"not found", HttpPeerReply::text(list, "application/octet-stream", 404), HttpPeerFailure::None},
        {"empty", HttpPeerReply::text("", "application/octet-stream"), HttpPeerFailure::None},
        {"cut", HttpPeerReply::text(list, "application/octet-stream"), HttpPeerFailure::MalformedBody},
        {"refused", HttpPeerReply::text(list, "application/octet-stream"), HttpPeerFailure::Refused},
    };
    // A text that no row serves, so any write by a failed download would show.
    ASSERT_TRUE(platform::files::writeAtomic(kept(), std::string_view("kept")));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        m_peer.route("GET", "/keyword/Word_410.qxw", row.reply);
        m_peer.fail("GET", "/keyword/Word_410.qxw", row.failure);
        EXPECT_EQ(download(), false);
        // The callback's false is not enough: a download that overwrote the file first and judged
        // it afterwards would report the same.
        EXPECT_EQ(platform::files::readText(kept()), std::string("kept"));
    }
}

} // namespace
