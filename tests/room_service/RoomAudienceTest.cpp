// The room's audience as the kernel reports it: the live list and single
// entries, classic records, extended data by flag, departures, managers'
// operations with the texts the managed user reads, refusals and room state.
#include "RoomTestSupport.h"

#include "model/VMMessageItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"

#include <algorithm>

using room_test::RoomClientTest;

namespace {

constexpr int64_t kMe = 1001;
constexpr int64_t kManager = 9;
constexpr int64_t kOther = 50;

// Logs in, settles and marks the record, so the callbacks of the login itself do not show up in
// what a test compares.
class RoomAudienceTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        loggedInRoom();
        settle();
        room = user->currentRoomItem();
        markHeard();
    }

    std::shared_ptr<VMUserItem> addUser(int64_t id, const std::string& name)
    {
        auto u = std::make_shared<VMUserItem>();
        u->ID = id;
        u->setName(name);
        room->addUserItem(u);
        return u;
    }

    // Counts matches in a copy of the list, which exposes a duplicate that a lookup by id would
    // hide.
    size_t usersWithId(int64_t id)
    {
        const auto users = room->userListCopy();
        return static_cast<size_t>(std::count_if(users.begin(), users.end(), [id](const auto& u) { return u->ID == id; }));
    }

    std::shared_ptr<VMCurrentRoomItem> room;
};

// Keeps the name pointer without copying the text, so the string has to outlive the struct; the
// literals passed here do. Fields not set stay zero.
RKN_LIVESHOW_STRU_USER_INFO liveUser(int64_t id, const char* name, bool robot = false)
{
    RKN_LIVESHOW_STRU_USER_INFO u{};
    u.i64UserId = id;
    u.pszName = name;
    u.byRobot = robot ? 1 : 0;
    u.iLoginSource = 13;
    return u;
}

// Flattens the fields that extended data can change into one string, so a single comparison also
// catches a field that should have stayed untouched.
std::string extendedFields(const VMUserItem& u)
{
    return "peer=" + std::to_string(u.peerLevel) + " vip=" + std::to_string(u.vipLevel)
        + " seller=" + std::to_string(u.isSeller) + " applaud=" + std::to_string(u.applaudCount)
        + " baby=" + std::to_string(u.babyCount) + " master=" + std::to_string(u.masterCount)
        + " wealth=" + std::to_string(u.wealthGodCount) + " pro=" + std::to_string(u.proType) + "/"
        + std::to_string(u.proLebel) + "/" + std::to_string(u.proGrowValue);
}

} // namespace

// Comparing the whole record with one entry proves two things at once: a single refresh for three
// users, and no newUserEnterWithUser line.
TEST_F(RoomAudienceTest, LiveListOfThreeFillsThreeAnnouncesNoneAndRefreshesOnce)
{
    fire([](FakeRoomKernel::Sinks& s) {
        RKN_LIVESHOW_STRU_USER_INFO users[] = {liveUser(11, "a"), liveUser(12, "b"), liveUser(13, "c")};
        s.base->OnLiveZovuUserList(users, 3);
    });
    settle();
    EXPECT_EQ(heardSince(), std::vector<std::string>{"OnUserListRefresh"});
    for (int64_t id : {11, 12, 13})
        EXPECT_EQ(usersWithId(id), 1u) << id;
}

TEST_F(RoomAudienceTest, SingleLiveEntries)
{
    fire([](FakeRoomKernel::Sinks& s) {
        auto person = liveUser(21, "dee");
        auto robot = liveUser(22, "bot", true);
        s.base->OnLiveZovuUserEnter(&person);
        s.base->OnLiveZovuUserEnter(&robot);
    });
    settle();
    const auto heard = heardSince();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "newUserEnterWithUser 21"), 1) << "a person is announced";
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "newUserEnterWithUser 22"), 0) << "a robot is not";
    EXPECT_EQ(usersWithId(22), 1u) << "but he is in the audience";

    // The second round sends 21 again under a new name and my own id twice, to show that a
    // repeated id updates the entry in place.
    fire([](FakeRoomKernel::Sinks& s) {
        auto again = liveUser(21, "dee renamed");
        s.base->OnLiveZovuUserEnter(&again);
        auto me = liveUser(kMe, "alice");
        s.base->OnLiveZovuUserEnter(&me);
        s.base->OnLiveZovuUserEnter(&me);
    });
    settle();
    EXPECT_EQ(usersWithId(21), 1u) << "an id already there is filled again, not added twice";
    EXPECT_EQ(room->userItemWithId(21)->name(), "dee renamed");
    EXPECT_EQ(usersWithId(kMe), 1u) << "my own entry fills my item once";
}

// Calls the client directly instead of going through a sink. The seventh argument is the flag and
// the eighth marks the last record; the new name comes only with the flag 3 record.
TEST_F(RoomAudienceTest, ClassicRecordOfTheLoggedInUserAddsHimOnce)
{
    fire([this](FakeRoomKernel::Sinks&) {
        client->OnUserEnter(kMe, "alice", 3, 0, 0, 0, 0, false);
        client->OnUserEnter(kMe, "alice", 3, 0, 0, 0, 1, false);
        client->OnUserEnter(kMe, "alice2", 3, 0, 0, 0, 3, true);
    });
    settle();
    EXPECT_EQ(usersWithId(kMe), 1u);
    EXPECT_EQ(user->name(), "alice2");
}

// The third argument ends up as the stored phone number, so the 2 and 3 sent under flag 0 tell the
// first record from the one that replaces it.
TEST_F(RoomAudienceTest, ClassicRecordsByFlag)
{
    fire([this](FakeRoomKernel::Sinks&) {
        client->OnUserEnter(31, "bo (old)", 2, 0, 0, 0, 0, false);
        client->OnUserEnter(31, "bo", 3, 0, 0, 0, 0, false);
    });
    settle();
    EXPECT_EQ(usersWithId(31), 1u) << "a second entry record replaces the first";
    EXPECT_EQ(room->userItemWithId(31)->name(), "bo");
    EXPECT_EQ(room->userItemWithId(31)->storedPhoneNum(), 3);
    auto heard = heardSince();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "OnUserEnter 31"), heard.end());
    EXPECT_EQ(std::find(heard.begin(), heard.end(), "OnUserInfoRefresh 31"), heard.end())
        << "another user's entry is no refresh of mine";

    // The same user again, now with flag 3 and the last-record mark. His name stays "bo", yet both
    // a refresh of him and a refresh of the list are heard.
    fire([this](FakeRoomKernel::Sinks&) { client->OnUserEnter(31, "renamed", 3, 0, 0, 0, 3, true); });
    settle();
    heard = heardSince();
    EXPECT_EQ(room->userItemWithId(31)->name(), "bo") << "flag 3 reaches only my own item";
    EXPECT_NE(std::find(heard.begin(), heard.end(), "OnUserInfoRefresh 31"), heard.end());
    EXPECT_NE(std::find(heard.begin(), heard.end(), "OnUserListRefresh"), heard.end()) << "the last record";
}

// Sends the same record under different flags and checks which fields it reaches. Each level or
// count has a value of its own, 1 to 7 and then 21, 9 and 10, so a value landing in the wrong
// field is seen. The seller value is sent as 3 and reads back as 1.
TEST_F(RoomAudienceTest, ExtendedDataByFlag)
{
    struct Case {
        int32_t flag;
        const char* fields;
        bool announced;
    };
    const char* none = "peer=0 vip=0 seller=0 applaud=0 baby=0 master=0 wealth=0 pro=0/0/0";
    const char* all = "peer=1 vip=2 seller=1 applaud=4 baby=5 master=6 wealth=7 pro=21/9/10";
    // Flags 0 and 1 both fill every field and differ only in the announcement. The flags paired
    // with none change nothing but still announce the user.
    const Case cases[] = {
        {0, all, false},
        {1, all, true},
        {3, "peer=1 vip=0 seller=0 applaud=0 baby=0 master=0 wealth=0 pro=0/0/0", true},
        {4, "peer=0 vip=2 seller=0 applaud=0 baby=0 master=0 wealth=0 pro=0/0/0", true},
        {5, "peer=0 vip=0 seller=1 applaud=0 baby=0 master=0 wealth=0 pro=0/0/0", true},
        {8, "peer=0 vip=0 seller=0 applaud=4 baby=0 master=0 wealth=0 pro=0/0/0", true},
        {9, "peer=0 vip=0 seller=0 applaud=0 baby=5 master=0 wealth=0 pro=0/0/0", true},
        {10, "peer=0 vip=0 seller=0 applaud=0 baby=0 master=6 wealth=0 pro=0/0/0", true},
        {11, "peer=0 vip=0 seller=0 applaud=0 baby=0 master=0 wealth=7 pro=0/0/0", true},
        {13, "peer=0 vip=0 seller=0 applaud=0 baby=0 master=0 wealth=0 pro=21/9/10", true},
        {2, none, true},
        {6, none, true},
        {7, none, true},
        {12, none, true},
        {14, none, true},
        {-1, none, true},
    };
    for (const auto& c : cases) {
        // A new item for each case, since values left by an earlier flag would otherwise pass for
        // results of this one.
        auto u = addUser(kOther, "eve");
        settle();
        // Called for its effect: it moves the mark past whatever adding the user produced, so the
        // count below covers this record alone.
        heardSince();
        // The case is captured by reference, so the closure has to have run before the loop moves
        // on.
        fire([this, &c](FakeRoomKernel::Sinks&) {
            client->OnUserDataEx(kOther, 1, 2, 3, 4, 5, 6, 7, c.flag, 21, 9, 10, false);
        });
        settle();
        EXPECT_EQ(extendedFields(*u), c.fields) << "flag " << c.flag;
        const auto heard = heardSince();
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "newUserEnterWithUser 50"), c.announced ? 1 : 0)
            << "flag " << c.flag;
        // Taken out of both lists, because a record with a peer level can file him among the peers
        // as well, and he would still be there in the next case.
        room->removeUserItem(u);
        room->removePeerUserItem(u);
    }
}

// Three records: user 50 with peer level 1, me with 3, and 777, who is not in the room, also with
// 3. Only user 50 becomes a peer. The last-record mark is on the first one, and the list is
// refreshed exactly once.
TEST_F(RoomAudienceTest, ExtendedDataFilesPeersAnchorsAndPhoneUsers)
{
    auto u = addUser(kOther, "eve");
    // Set on the item beforehand, since the extended record carries no login source.
    u->loginSource = 12;
    fire([this](FakeRoomKernel::Sinks&) {
        client->OnUserDataEx(kOther, 1, 0, 0, 0, 0, 0, 0, 0, 21, 0, 0, true);
        client->OnUserDataEx(kMe, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false);
        client->OnUserDataEx(777, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, false);
    });
    settle();
    const auto peers = room->peerUserListCopy();
    ASSERT_EQ(peers.size(), 1u) << "I am never my own peer; an absent user changes nothing";
    EXPECT_EQ(peers[0]->ID, kOther);
    EXPECT_EQ(room->anchorUserListCopy().size(), 1u);
    EXPECT_EQ(room->phoneUserListCopy().size(), 1u);
    const auto heard = heardSince();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "OnUserListRefresh"), 1);
    EXPECT_EQ(std::count(heard.begin(), heard.end(), "OnUserInfoRefresh 777"), 0);
}

TEST_F(RoomAudienceTest, PeerLeavingAfterBeingPutOut)
{
    auto u = addUser(kOther, "eve");
    // Puts him in the peer list as well, so the test can show that leaving clears him from both
    // lists.
    room->addPeeruserItem(u);
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnUserLeave(kOther, 1, "spam"); });
    settle();
    const auto heard = heardSince();
    // The record's lines, then the leaving, on the pass the room's lines take.
    ASSERT_EQ(heard.size(), 4u);
    EXPECT_EQ(heard[0], "OnPublicChatNotify notice 14 spam");
    // Only the start is compared, so the rest of this line is left open; it is printed if the
    // check fails.
    EXPECT_EQ(heard[1].rfind("OnPublicChatNotify kind 5", 0), 0u) << heard[1];
    EXPECT_EQ(heard[2], "OnUserListRefresh");
    EXPECT_EQ(heard[3], "OnUserLeave 50");
    EXPECT_EQ(usersWithId(kOther), 0u);
    EXPECT_TRUE(room->peerUserListCopy().empty());
}

// Applies one operation of manager 9 per row, to me or to user 50, with "why" as the text. What is
// heard is compared whole and in order, so an empty list demands silence. The user's state carries
// over from row to row, which makes the order of the rows matter.
TEST_F(RoomAudienceTest, OperationsOnUsersWithTheirTexts)
{
    struct Case {
        const char* why;
        int32_t type;
        int64_t target;
        int32_t myVip;
        std::vector<std::string> heard;
    };
    // The full text a removed user reads, holding the manager's name and the reason. Types 14 and
    // 31 share it.
    const std::string kicked = "您已经被管理员:boss请出,原因:why";
    const Case cases[] = {
        {"temporary manager", 10, kMe, 0,
            {"OnUserListRefresh", "OnUserBeOperatedNotify 9 1001 10 管理员[boss]任命您为临时管理员!",
                "OnPublicChatNotify notice 10 why"}},
        {"temporary manager withdrawn", 11, kMe, 0,
            {"OnUserListRefresh", "OnUserBeOperatedNotify 9 1001 11 管理员[boss]取消了您的临时管理员权利!",
                "OnPublicChatNotify notice 11 why"}},
        {"muted", 12, kMe, 0,
            {"OnUserBeOperatedNotify 9 1001 12 管理员[boss]暂时禁止了您的发言权!", "OnPublicChatNotify notice 12 why"}},
        {"voice back", 13, kMe, 0, {"OnUserBeOperatedNotify 9 1001 13 您的发言权已经恢复!", "OnPublicChatNotify notice 13 why"}},
        {"put out: the text, no notice", 14, kMe, 0, {"OnUserBeOperatedNotify 9 1001 14 " + kicked}},
        {"put out, another kind", 31, kMe, 0, {"OnUserBeOperatedNotify 9 1001 31 " + kicked}},
        {"another put out: only the notice", 14, kOther, 0, {"OnPublicChatNotify notice 14 why"}},
        {"a notice without text", 17, kMe, 0, {"OnPublicChatNotify notice 17 why"}},
        {"manager", 32, kMe, 0,
            {"OnUserListRefresh", "OnUserBeOperatedNotify 9 1001 32 室主[boss]任命您为管理员!",
                "OnPublicChatNotify notice 32 why"}},
        {"40 on me does nothing", 40, kMe, 0, {}},
        {"40 on another is a notice", 40, kOther, 0, {"OnPublicChatNotify notice 40 why"}},
        {"pushed out by a VIP", 100, kMe, 0,
            {"OnUserBeOperatedNotify 9 1001 100 抱歉,您被一位VIP挤出了房间。不想被挤?开通VIP吧!"}},
        {"pushed out by a higher VIP", 100, kMe, 2,
            {"OnUserBeOperatedNotify 9 1001 100 抱歉,您被一位高级别VIP挤出了房间。不想被挤?加速升级VIP吧!"}},
        {"an unknown type", 99, kMe, 0, {}},
    };
    // The manager has to be in the room for the texts to say "boss"; for one who is absent they
    // show his id.
    addUser(kManager, "boss");
    addUser(kOther, "eve");
    for (const auto& c : cases) {
        // Matters for the two rows of type 100: with my level at 0 the text speaks of a VIP, with
        // 2 of a higher one.
        user->vipLevel = c.myVip;
        fire([&c](FakeRoomKernel::Sinks& s) { s.base->OnUserBeOperatedNotify(kManager, c.target, c.type, "why"); });
        settle();
        EXPECT_EQ(heardSince(), c.heard) << c.why;
    }
    EXPECT_EQ(user->power, 40) << "the last power given";
    // Type 12 took my voice away earlier in the table and type 13 gave it back, so false here
    // shows that the second undid the first.
    EXPECT_FALSE(user->isLimitSpeak);
}

// 4242 is never added to the room, so the text has the id where the name would stand. The mute
// still takes effect on me.
TEST_F(RoomAudienceTest, ManagerNotInTheRoomIsNamedByHisId)
{
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnUserBeOperatedNotify(4242, kMe, 12, "x"); });
    settle();
    const auto heard = heardSince();
    // Stops the test before the index below could read an empty vector.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "OnUserBeOperatedNotify 4242 1001 12 管理员[4242]暂时禁止了您的发言权!");
    EXPECT_TRUE(user->isLimitSpeak);
}

TEST_F(RoomAudienceTest, MyOwnMuteIsReportedAsDone)
{
    addUser(kOther, "eve");
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnUserBeOperatedNotify(kMe, kOther, 12, "x"); });
    settle();
    EXPECT_EQ(heardSince(), (std::vector<std::string>{"OnManageUserResult 1001 12 操作成功", "OnPublicChatNotify notice 12 x"}));
    EXPECT_TRUE(room->userItemWithId(kOther)->isLimitSpeak);
}

// Type 54 is stored as the screen type of mic 13, which has to be in the room before the event
// fires. The target is another user, so this does not depend on the operation being aimed at me.
TEST_F(RoomAudienceTest, ScreenTypeOperationsReachMicThirteenOnTheKernelThread)
{
    room->addMicInfoItem(std::make_shared<VMMicInfoItem>(13, true, 0, 0, 0, 0, 0));
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnUserBeOperatedNotify(kManager, kOther, 54, ""); });
    settle();
    EXPECT_EQ(room->micInfoItemWithMicIndex(13)->screenType, 54);
    // Read from the screen itself because these entries carry the thread, while heardSince gives
    // only the texts. The callback came straight from the kernel thread, without passing through
    // the main one.
    const auto heard = screen->heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.back().text, "OnApplicationWillEnterForeground");
    EXPECT_EQ(heard.back().thread, kernel->threadId());
    EXPECT_EQ(heardSince(), std::vector<std::string>{"OnApplicationWillEnterForeground"}) << "and no notice";
}

// A refusal from user 50 and the closing of public chat arrive in one closure, and the comparison
// fixes their order: the private line, the info code, then the room notice.
TEST_F(RoomAudienceTest, RefusalsAndRoomState)
{
    fire([](FakeRoomKernel::Sinks& s) {
        s.base->OnUserGeneralInfo(kOther, 4109);
        s.base->OnRoomStateChangedNotify(kManager, 1, false);
    });
    settle();
    EXPECT_EQ(heardSince(), (std::vector<std::string>{"OnPrivateChatNotify kind 2 对不起,我不想公聊喔,跟我私聊吧",
                                "OnUserGeneralInfo 4109", "OnPublicChatNotify notice 1 关闭了公聊功能"}));
    EXPECT_FALSE(room->allowPublicChat);
    // The refusal is also kept as a chat line from user 50 to me. It sits in the private list
    // though it is marked public, so a reader of that list cannot take every line for a private
    // one.
    const auto lines = room->privatePhoneMessageListCopy();
    ASSERT_FALSE(lines.empty());
    auto line = std::dynamic_pointer_cast<VMMessageItem>(lines.back());
    // The list holds a more general type, so the cast gives null if the last entry is not a
    // VMMessageItem, and the test stops before using it.
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->isPublic);
    EXPECT_EQ(line->fromID, kOther);
    EXPECT_EQ(line->toID, kMe);
}
