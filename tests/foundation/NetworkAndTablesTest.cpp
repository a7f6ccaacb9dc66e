// The network probe's rule, device facts, password encryption for the servers
// and the lookup tables of the utility singleton.
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "platform/Files.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

// The heading of the kernel's routing table on Linux, /proc/net/route. A table with this line
// alone is readable but has no routes, which the probe tells apart from text it cannot read.
constexpr const char* kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Builds one row in the order of the heading's columns. Destination, flags and mask are
// hexadecimal, while the metric is decimal. The default route is the row whose destination and
// mask are both zero; flag 1 means the route is up and 2 that it goes through a gateway, so "0003"
// is both.
std::string route(const char* iface, const char* destination, const char* flags, int metric, const char* mask)
{
    return std::string(iface) + "\t" + destination + "\t0101A8C0\t" + flags + "\t0\t0\t" + std::to_string(metric) + "\t" + mask + "\t0\t0\t0\n";
}

class NetworkProbeTest : public ::testing::Test {
protected:
    // Lays out a small copy of the kernel's network directory, so the results do not depend on the
    // machine's own interfaces. Whatever an earlier run left is removed first, since a stale entry
    // could change an answer.
    void SetUp() override
    {
        m_net = foundation_test::home() / "sys-class-net";
        std::filesystem::remove_all(m_net);
        makeInterface("wlan0", "up", "DEVTYPE=wlan\n", true);
        makeInterface("wwan0", "up", "DEVTYPE=wwan\n", false);
        makeInterface("eth0", "up", "", false);
        // The only interface that is down; it lets a case pair a route marked as up with a dead
        // link.
        makeInterface("eth1", "down", "", false);
    }
    void makeInterface(const char* name, const char* state, const char* uevent, bool wireless)
    {
        // The state ends in a newline, as the kernel writes it, so the probe has to cope with that
        // when it compares the word.
        ASSERT_TRUE(platform::files::writeAtomic(m_net / name / "operstate", std::string(state) + "\n"));
        ASSERT_TRUE(platform::files::writeAtomic(m_net / name / "uevent", std::string_view(uevent)));
        if (wireless) {
            ASSERT_TRUE(platform::files::createDirectory(m_net / name / "wireless"));
        }
    }
    std::filesystem::path m_net;
};

} // namespace

TEST_F(NetworkProbeTest, TheDefaultRouteDecidesTheNetworkType)
{
    struct Case {
        std::string table;
        int32_t type;
    };
    // Type 1 is expected for both wireless and wired links, 2 for wwan0, 0 for a readable table
    // without a usable default route, and -1 for text that is no routing table. In the case with
    // two routes the wwan0 row comes first, so taking the first match would give 2; metric 600
    // beats 700 and the answer is 1.
    const Case cases[] = {
        {std::string(kHeader) + route("wlan0", "00000000", "0003", 600, "00000000"), 1},
        {std::string(kHeader) + route("wwan0", "00000000", "0003", 700, "00000000"), 2},
        {std::string(kHeader) + route("eth0", "00000000", "0003", 100, "00000000"), 1},
        // The lowest metric wins.
        {std::string(kHeader) + route("wwan0", "00000000", "0003", 700, "00000000") + route("wlan0", "00000000", "0003", 600, "00000000"), 1},
        // Only a local network, no default route.
        {std::string(kHeader) + route("eth0", "0001A8C0", "0001", 100, "00FFFFFF"), 0},
        // A route that is not up, and one over an interface that is down.
        {std::string(kHeader) + route("eth0", "00000000", "0002", 100, "00000000"), 0},
        {std::string(kHeader) + route("eth1", "00000000", "0003", 100, "00000000"), 0},
        {kHeader, 0},
        {"", -1},
        {"garbage without columns\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(VMUitily::networkTypeFromRoutes(c.table, m_net), c.type);
    }
}

TEST(NetworkProbe, TheLiveProbeAnswersAKnownTypeAndRemembersIt)
{
    auto& uitily = VMUitily::defaultUitily();
    // Reads the real machine, so any of the three types will do, but -1 will not. The probe has to
    // run before isWWANStatu, whose answer is compared with this result.
    const int32_t type = uitily.examineNetWorkStatus();
    EXPECT_GE(type, 0);
    EXPECT_LE(type, 2);
    EXPECT_EQ(uitily.isWWANStatu(), type == 2);
}

TEST(DeviceFacts, TheAddressIsStableDottedText)
{
    auto& uitily = VMUitily::defaultUitily();
    const std::string first = uitily.deviceIPAdress();
    EXPECT_EQ(uitily.deviceIPAdress(), first);
    // A machine without a network address may give empty text, so the format is checked only when
    // there is something to parse.
    if (!first.empty()) {
        in_addr parsed{};
        EXPECT_EQ(::inet_pton(AF_INET, first.c_str(), &parsed), 1) << first;
    }
}

TEST(Passwords, TheServiceKeyGivesThreeLinesOfBase64)
{
    auto& uitily = VMUitily::defaultUitily();
    const auto text = uitily.getRSApass("pass1234");
    ASSERT_TRUE(text); // the shipped stand-in key has 1024 bits
    // 128 enciphered bytes give 172 characters of Base64, and two line breaks bring that to 176.
    EXPECT_EQ(text->size(), 176u);
    EXPECT_EQ(text->substr(76, 2), "\r\n");
    EXPECT_EQ(text->substr(154, 2), "\r\n");

    EXPECT_FALSE(uitily.getRSApass(""));
    // A password this long is refused outright instead of being cut to fit.
    EXPECT_FALSE(uitily.getRSApass(std::string(1024, 'a')));
}

TEST(Passwords, TheLoggedInUsersPasswordIsEscapedForAUrl)
{
    // A minimal logged-in user: the encryption only needs a password to read, so saving does
    // nothing.
    class User : public VMCurrentUserLink {
    public:
        std::string password() const override { return "pass1234"; }
        void saveCurrentUserLogIn() override {}
    };
    auto& uitily = VMUitily::defaultUitily();
    auto& client = VMWebClientManager::defaultWebClient();
    // The client is shared by the whole process, so a link set elsewhere has to be cleared before
    // the case without a user can be checked.
    client.setCurrentUserLink(nullptr);
    EXPECT_FALSE(uitily.getCurrentPassRSApass());

    client.setCurrentUserLink(std::make_shared<User>());
    const auto escaped = uitily.getCurrentPassRSApass();
    // Cleared before the assertion, which leaves the test when it fails and would otherwise leave
    // this user in place for later tests.
    client.setCurrentUserLink(nullptr);
    ASSERT_TRUE(escaped);
    // Each of the two line breaks grows from two characters to the six of "%0D%0A", giving 184.
    // The total also shows that "+", "/" and "=" are left alone, since escaping any of them would
    // lengthen the text. The second break now starts at 76 + 6 + 76 = 158.
    EXPECT_EQ(escaped->size(), 172u + 2 * 6);
    EXPECT_EQ(escaped->substr(76, 6), "%0D%0A");
    EXPECT_EQ(escaped->substr(158, 6), "%0D%0A");
    EXPECT_EQ(escaped->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=%"), std::string::npos);
}

TEST(LookupTables, ChatFacesFromBothLists)
{
    auto& uitily = VMUitily::defaultUitily();
    // The two kinds of key come from different lists but go through one lookup. The number in the
    // picture name has no leading zero, so "/b03" leads to "c_b_3", and an unknown key gets a
    // fallback picture name instead of empty text.
    EXPECT_EQ(uitily.chatFaceImageNameWithStringExpress("/微笑"), "Expression_1");
    EXPECT_EQ(uitily.chatFaceImageNameWithStringExpress("/b03"), "c_b_3");
    EXPECT_EQ(uitily.chatFaceImageNameWithStringExpress("/a08"), "c_a_8");
    EXPECT_EQ(uitily.chatFaceImageNameWithStringExpress("/nothing"), "Icon_notFound");
    EXPECT_EQ(uitily.chatFaceImageNameWithStringExpress(""), "Icon_notFound");
}

TEST(LookupTables, FaceNumbersTitlesAndPlaceholderIds)
{
    auto& uitily = VMUitily::defaultUitily();
    // The number at the end of the name is what counts, whatever the case of the letters or the
    // separator before it; a name without digits gives 0.
    EXPECT_EQ(uitily.getFaceNum("c_a_12"), 12);
    EXPECT_EQ(uitily.getFaceNum("C_E_/7"), 7);
    EXPECT_EQ(uitily.getFaceNum("x"), 0);

    // Titles exist for levels 1 to 5. The values just outside, 0 and 6, give empty text.
    EXPECT_EQ(uitily.peerLevelTitle(0), "");
    EXPECT_EQ(uitily.peerLevelTitle(6), "");
    EXPECT_EQ(uitily.peerLevelTitle(1), "紫金皇冠");
    EXPECT_EQ(uitily.peerLevelTitle(3), "宝石皇冠");
    EXPECT_EQ(uitily.peerLevelTitle(5), "王者皇冠");

    // These ids are placeholders in both checks.
    for (int64_t id : {0, 8001, 8002, 8003}) {
        EXPECT_TRUE(uitily.isNotUserItem(id)) << id;
        EXPECT_TRUE(uitily.isNotGuarderItem(id)) << id;
    }
    // The neighbours on both sides of the range are ordinary users. 9001 is in this list too,
    // although the guarder check treats it as a placeholder.
    for (int64_t id : {8000, 8004, 9001, 10000}) {
        EXPECT_FALSE(uitily.isNotUserItem(id)) << id;
    }
    for (int64_t id : {9001, 9002, 9003})
        EXPECT_TRUE(uitily.isNotGuarderItem(id)) << id;
    EXPECT_FALSE(uitily.isNotGuarderItem(9004));

    // The result is decimal text, so 26 stays "26". The second value is the largest unsigned
    // 64-bit number, which a signed conversion on the way would turn negative.
    EXPECT_EQ(uitily.exchangeTenToSixteen(26), "26");
    EXPECT_EQ(uitily.exchangeTenToSixteen(18446744073709551615ULL), "18446744073709551615");
}
