// The account client's profile, values and stored rooms against the account
// server peer, and the event sinks that hand the kernel's events over.
#include "AccountTestSupport.h"

#include "account_service/OPZORPProcess.h"
#include "account_service/PIOBaseProcess.h"

#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/MainLoop.h"

#include "peers/PeerBytes.h"

using namespace account_test;
using namespace std::chrono_literals;

namespace {

// One changed field as sent to the server, its type number and new text. The defaulted comparison
// lets whole lists be checked with EXPECT_EQ, order included.
struct ProfileEntry {
    int type;
    std::string value;
    bool operator==(const ProfileEntry&) const = default;
};

// Starts its tests with account 4242 logged in and an empty event log, so the counts in a test
// cover its own events alone.
class ProfileTest : public AccountClientTest {
protected:
    void SetUp() override
    {
        AccountClientTest::SetUp();
        logInAccount();
        // Past the follow-up queries of the login and their answers.
        advance(600ms);
        pump([&] { return m_events.has("userInfo 4242"); }, 5s);
        m_events.clear();
    }

    // The entries of every profile change (903) the server got, in order.
    std::vector<std::vector<ProfileEntry>> profileChanges() const
    {
        std::vector<std::vector<ProfileEntry>> changes;
        // A resent pack carries the same sequence number, so a change the client had to repeat is
        // listed once.
        std::set<uint16_t> seen;
        for (const auto& received : m_account.received()) {
            if (received.pack.kind != 0 || received.pack.messageId() != 903 ||
                !seen.insert(received.pack.sequence).second)
                continue;
            peers::ByteReader in(received.pack.data);
            // These three fields come before the entries and are read only to move past them, 2 +
            // 8 + 4 = 14 bytes. The next byte is the number of entries, each a type byte and a
            // text.
            in.u16();
            in.i64();
            in.u32();
            std::vector<ProfileEntry> entries(in.u8());
            for (auto& entry : entries) {
                entry.type = in.u8();
                entry.value = in.text();
            }
            changes.push_back(entries);
        }
        return changes;
    }
};

} // namespace

TEST_F(ProfileTest, FullChangeOfCityAndProvinceOnlySendsTenThenNineAndStoresOnSuccess)
{
    auto me = currentUser();
    // Name, mood, phone and birthday are set to the values passed below, and the sex is passed as
    // stored. That leaves city and province as the differences to send.
    me->setName("Nick");
    me->moodContent = "calm";
    me->setPhoneNum(7);
    me->setBrithdayString("1990-1-2");
    EXPECT_EQ(client().changeUserInfoWithNickName("Nick", "calm", 7, me->sexString(), "Shenzhen", "Guangdong",
                                                  "1990-1-2"),
              1);
    ASSERT_TRUE(pump([&] { return m_events.count("profile ") == 1; }));
    ASSERT_EQ(profileChanges().size(), 1u);
    // The order is part of the check: city (10) goes before province (9).
    EXPECT_EQ(profileChanges()[0], (std::vector<ProfileEntry>{{10, "Shenzhen"}, {9, "Guangdong"}}));
    EXPECT_TRUE(m_events.has("profile YES 用户信息保存成功! 0"));
    EXPECT_EQ(me->city, "Shenzhen");
    EXPECT_EQ(me->province, "Guangdong");
    EXPECT_TRUE(m_events.has("room setUserInfo"));
}

TEST_F(ProfileTest, SixPerEmSpaceIsRemovedBeforeComparingStoringAndSending)
{
    auto me = currentUser();
    me->setName("New");
    EXPECT_EQ(client().changeUserInfoWithNickName("Ne\u2006w", "", me->storedPhoneNum(), me->sexString(), "c", "p",
                                                  me->brithdayString()),
              1);
    EXPECT_EQ(client().currentNickName, std::optional<std::string>("New"));
    ASSERT_TRUE(pump([&] { return profileChanges().size() == 1; }));
    // The cleaned nick equals the name: no nick entry goes.
    const auto first = profileChanges()[0];
    for (const auto& entry : first)
        EXPECT_NE(entry.type, 2);
    ASSERT_TRUE(pump([&] { return m_events.count("profile ") == 1; }));

    m_events.clear();
    EXPECT_EQ(client().changeUserInfoWithType(2, "Sp\u2006ace"), 1);
    ASSERT_TRUE(pump([&] { return profileChanges().size() == 2; }));
    EXPECT_EQ(profileChanges()[1], (std::vector<ProfileEntry>{{2, "Space"}}));
    // The name is checked only after the profile event, because the server receiving the change
    // does not yet mean that the client has stored it.
    ASSERT_TRUE(pump([&] { return m_events.count("profile ") == 1; }));
    EXPECT_EQ(me->name(), "Space");
    // The type numbers differ by receiver: the nick is type 2 for the account server and type 1
    // for the room.
    EXPECT_TRUE(m_events.has("room modify 1 Space"));
}

// Logged out, the call returns 1 like an accepted change and leaves changeUserInfoType at 12.
// Offline, the full change returns 1001 and sets it to 0. Neither sends a 903.
TEST_F(ProfileTest, ChangesWhileLoggedOutOrOfflineSendNothing)
{
    client().logOut();
    const size_t before = m_account.received().size();
    client().changeUserInfoType = 12;
    EXPECT_EQ(client().changeUserInfoWithType(2, "x"), 1);
    EXPECT_EQ(client().changeUserInfoType, 12);
    setNetwork(false);
    EXPECT_EQ(client().changeUserInfoWithNickName("a", "b", 1, "1", "c", "p", "d"), 1001);
    EXPECT_EQ(client().changeUserInfoType, 0);
    pump([] { return false; }, 50ms);
    EXPECT_TRUE(profileChanges().empty());
    (void)before;
}

TEST_F(ProfileTest, AProfileTooBigForItsRecordIsRefusedWithTheFailureText)
{
    // Six of the seven fields get this text, 1200 characters together. The call still returns 1,
    // and the refusal is already in the event log when it returns.
    const std::string longText(200, 'x');
    EXPECT_EQ(client().changeUserInfoWithNickName(longText, longText, 99, longText, longText, longText, longText), 1);
    EXPECT_TRUE(m_events.has("profile NO 用户信息保存失败,请您重新尝试! 0")) << testing::PrintToString(m_events.lines());
}

TEST_F(ProfileTest, UserInfoOfAStrangerGoesToTheScreenAsANewItem)
{
    // Id 55 is not the signed-in user, so the answer is reported through getUserInfo with a user
    // item and not through userInfo.
    client().OnUserInfoWithUserID(55, "Stranger", 3, true, 0, 2000, 1, 1, 86, "GD", "SZ", "O", "mood", "intro");
    EXPECT_TRUE(m_events.has("getUserInfo 55:Stranger"));
    EXPECT_FALSE(m_events.has("userInfo 55"));
}

TEST_F(ProfileTest, UserInfoWithoutReplyIn5SecondsFailsAndAReplyCancelsTheReport)
{
    // Own id: the peer answers, so no failure follows.
    client().GetUserInfo(kUserId);
    ASSERT_TRUE(pump([&] { return m_events.has("userInfo 4242"); }));
    advance(6s);
    EXPECT_FALSE(m_events.has("userInfoFail 4242"));

    // From here the server leaves requests unanswered, so the report for user 77 can come only
    // from the 5 second limit.
    m_account.setSilent({0, 1, 2});
    client().GetUserInfo(77);
    platform::MainLoop::main().drain();
    // 4999 ms and then 1 ms put the check on both sides of the limit: no report just before 5000
    // ms, and one at it.
    advance(4999ms);
    EXPECT_FALSE(m_events.has("userInfoFail 77"));
    advance(1ms);
    EXPECT_TRUE(m_events.has("userInfoFail 77"));
}

TEST_F(ProfileTest, StoredRoomsLimitAndResults)
{
    auto me = currentUser();
    me->vipLevel = 0;   // the login's user values gave VIP level 5
    me->peerLevel = 0;
    // Just the number of rooms matters for the limit, so empty entries will do. With both levels
    // at 0, ten rooms are already full and adding returns 2.
    me->saveRoomList.assign(10, nlohmann::json::object());
    EXPECT_EQ(client().switchSaveRoom(true, 5, "room"), 2);
    setNetwork(false);
    EXPECT_EQ(client().switchSaveRoom(false, 5, "room"), 1001);  // removing is never limited
    me->vipLevel = 1;
    // Ten rooms are no longer too many at VIP level 1. The 1001 of the missing network shows that
    // the call got past the limit.
    EXPECT_EQ(client().switchSaveRoom(true, 5, "room"), 1001);
    me->vipLevel = 0;
    me->peerLevel = 1;
    me->saveRoomList.assign(20, nlohmann::json::object());
    // Still offline, yet the answer is 2: the limit is checked before the network. With peerLevel
    // at 1, twenty rooms are full.
    EXPECT_EQ(client().switchSaveRoom(true, 5, "room"), 2);
    setNetwork(true);
    me->saveRoomList.clear();

    // Stored through the server: its 901 answer says 11.
    EXPECT_EQ(client().switchSaveRoom(true, 5, "room"), 1);
    ASSERT_TRUE(pump([&] { return m_events.has("storeRoom 5 11 YES"); }));
    EXPECT_TRUE(me->isSaveRoomWithRoomID(5));
    // Results are now fed in directly. 13 is reported as a failure and leaves room 5 stored, while
    // 12 is a success that removes it.
    client().OnStoreRoom(kUserId, 5, 13, "room");
    EXPECT_TRUE(m_events.has("storeRoom 5 13 NO"));
    EXPECT_TRUE(me->isSaveRoomWithRoomID(5));
    client().OnStoreRoom(kUserId, 5, 12, "room");
    EXPECT_TRUE(m_events.has("storeRoom 5 12 YES"));
    EXPECT_FALSE(me->isSaveRoomWithRoomID(5));
    client().OnStoreRoom(999, 6, 11, "other");   // another user's result
    EXPECT_FALSE(m_events.has("storeRoom 6 11 YES"));

    client().logOut();
    EXPECT_EQ(client().switchSaveRoom(true, 5, "room"), 4);
}

TEST_F(ProfileTest, UserValuesStoreTheBalanceAndLevels)
{
    // The login's 603 was answered with 300 and one entry (type 1, level 5).
    EXPECT_EQ(currentUser()->userBalance(), 300);
    EXPECT_EQ(currentUser()->vipLevel, 5);
    PIOBaseProcess sink;
    // No entries come with this call, so it changes the balance alone. The events are checked
    // without a pump, so they are told before the call returns.
    sink.OnUserValue(kUserId, 700, nullptr, 0);
    EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"balance", "level 4242"}));
    EXPECT_EQ(currentUser()->userBalance(), 700);
    m_events.clear();
    sink.OnUserValue(999, 5, nullptr, 0);   // another user: only the level call
    EXPECT_EQ(m_events.lines(), (std::vector<std::string>{"level 999"}));
}

namespace {

class RecordingWebScreen : public VMWebClientDelegate {
public:
    void OnStoreRoomListRefresh() override { ++refreshes; }
    int refreshes = 0;
};

} // namespace

TEST_F(AccountClientTest, SinksHandOverWhatTheKernelReports)
{
    // Both interface ids must lead to the same sink. The test then calls that sink directly in the
    // kernel's place, without logging in through the peer.
    OPZORPProcess process;
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_TRUE(process.GetInterface(7, &first));
    EXPECT_TRUE(process.GetInterface(100, &second));
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    // The bytes ff fe are not valid UTF-8, so there is no text. The literal is split in two
    // because "abc" would otherwise be read as more hex digits of the last escape.
    EXPECT_EQ(PIOBaseProcess::tokenText("\xff\xfe" "abc"), std::nullopt);
    EXPECT_EQ(PIOBaseProcess::tokenText("0123abcd"), std::optional<std::string>("0123abcd"));

    auto* sink = static_cast<IOBaseProcess*>(first);
    sink->OnLoginRet(1, 31, "", 2, "0123abcd");
    ASSERT_TRUE(currentUser());
    EXPECT_FALSE(currentUser()->isNew);   // only flag 1 means a new user
    EXPECT_EQ(currentUser()->zorpToken, "0123abcd");
    client().isLogin = false;
    sink->OnLoginRet(1, 32, "", 1, "\xff\xfe");
    EXPECT_TRUE(currentUser()->isNew);
    // A token that cannot be read as text leaves an empty one, and the token of the login before
    // does not stay.
    EXPECT_EQ(currentUser()->zorpToken, "");

    auto web = std::make_shared<RecordingWebScreen>();
    VMWebClientManager::defaultWebClient().setDelegate(web);
    // A null list with count 0 is a valid, empty answer: the screen is told once to refresh and
    // the user's stored rooms are empty.
    sink->OnStoreRoomList(nullptr, 0);
    pump([&] { return web->refreshes > 0; }, 2s);
    EXPECT_EQ(web->refreshes, 1);
    EXPECT_TRUE(currentUser()->saveRoomList.empty());
    const STRU_OSTORE_ROOM_ENTRY rooms[] = {{8, "eight"}, {9, "nine"}};
    sink->OnStoreRoomList(rooms, 2);
    EXPECT_TRUE(currentUser()->isSaveRoomWithRoomID(8));
    EXPECT_TRUE(currentUser()->isSaveRoomWithRoomID(9));
    // The web client is shared by the whole process, so this test's screen is taken off it before
    // the next test runs.
    VMWebClientManager::defaultWebClient().setDelegate({});
}
