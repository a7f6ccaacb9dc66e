// The room client on the real room-server kernel against the loopback room
// server: enter, hear a chat line, lose the connection and come back to the
// same server; award lines and gift extensions in a room entered that way;
// an anchor's owner login up to the push URL. Real clock, bounded waits.
#include "RoomLoopbackFixture.h"
#include "RoomTestSupport.h"

#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMRoomItem.h"
#include "model/VMUserItem.h"
#include "model/VMMessageItem.h"
#include "peers/RoomEventRecords.h"
#include "peers/RoomManageRecords.h"
#include "peers/RoomServerPeer.h"
#include "platform/MainLoop.h"
#include "room_service/RoomKernelBinding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

using RoomLoopbackTest = room_test::RoomLoopbackFixture;

namespace {

const nlohmann::json kAwards = nlohmann::json::parse(
    R"([{"AwardPropMultiple": 10, "AwardPropTimes": 2}, {"AwardPropMultiple": 500, "AwardPropTimes": 0},
        {"AwardPropMultiple": 5, "AwardPropTimes": 1}])");

} // namespace

TEST_F(RoomLoopbackTest, EntersHearsChatAndComesBackToTheSameServer)
{
    enter();
    ASSERT_TRUE(peer.sendChat({.roomId = 42, .type = 0, .fromUserId = 7, .content = "hello room"}));
    ASSERT_TRUE(screen->waitFor("OnPublicChatNotify kind 0"));
    const auto heard = screen->heard();
    std::vector<std::string> order;
    for (const auto& h : heard) {
        EXPECT_EQ(h.thread, std::this_thread::get_id()) << h.text << " on the main thread";
        order.push_back(h.text);
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "OnLoginRoomSucc");
    EXPECT_EQ(order[1], "OnPublicChatNotify notice 1000 welcome");
    EXPECT_EQ(order[2].rfind("OnPublicChatNotify kind 0 ", 0), 0u) << order[2];
    EXPECT_NE(order[2].find("hello room"), std::string::npos) << order[2];

    // The screen (or the account service) answers a lost connection by
    // reconnecting; the client goes back to the server it chose at entry.
    web->onTip = [this] { client->reConnectionRoom(0.1); };
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_TRUE(loop.runUntil([&] { return web->tips.load() == 1; }, 10s)) << "OnConnetAbortTip";
    ASSERT_TRUE(screen->waitFor("OnExceptionInfo"));
    // The peer counts connections on its own thread: it wakes the loop then.
    std::thread watcher([&] {
        if (peer.waitForConnection(10s, 2))
            loop.wake();
    });
    const bool reconnected = loop.runUntil([&] { return peer.connectionCount() >= 2; }, 10s);
    watcher.join();
    ASSERT_TRUE(reconnected) << "a second connection";
    auto again = peer.waitForLogin();
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->ok()) << again->error;
    EXPECT_EQ(again->roomId, 42);
    EXPECT_EQ(again->anchorId, 5566);
    ASSERT_TRUE(peer.sendLoginReply({.token = 10, .type = 0}));
    ASSERT_TRUE(screen->waitFor("OnUserListRefresh"));
    ASSERT_TRUE(loop.runUntil([&] { return client->isSuc(); }, 10s));
}

// Hears the room's lines with the names they carry, and who left.
class NamingScreen : public room_test::RecordingDelegate {
public:
    void newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user) override
    {
        add("entered " + std::to_string(user ? user->ID : 0));
    }
    void OnPublicChatNotify(Message item) override
    {
        const auto line = std::dynamic_pointer_cast<VMMessageItem>(item);
        if (line && line->chatType() == 0)
            add("said " + std::to_string(line->fromID) + " " + line->fromName + ": " + line->content);
    }
    void OnUserLeave(int64_t id) override { add("left " + std::to_string(id)); }
};

// The room server's records held back and let through at once, a thousand
// in one write: users entering two by two, each saying a line, then both
// leaving, the last two staying. The screen hears them in the server's order,
// every line with its sender's name, and the audience ends as the server's.
TEST_F(RoomLoopbackTest, ABurstOfRecordsIsHeardInTheServersOrderWithTheSendersNames)
{
    enter();
    const auto naming = std::make_shared<NamingScreen>();
    client->setDelegate(naming);
    constexpr int kPairs = 167; // six records a pair: 1,002
    std::vector<uint8_t> burst;
    std::vector<std::string> expected;
    size_t records = 0;
    auto add = [&](const std::vector<uint8_t>& record) {
        const auto frame = peer.frame(peers::encodeWrapper(record));
        burst.insert(burst.end(), frame.begin(), frame.end());
        ++records;
    };
    for (int pair = 0; pair < kPairs; ++pair) {
        const int64_t first = 3000 + 2 * pair;
        const int64_t ids[] = {first, first + 1};
        for (const int64_t id : ids) {
            add(peers::encodeLiveUserEntered({.userId = id, .name = "u" + std::to_string(id)}));
            expected.push_back("entered " + std::to_string(id));
        }
        for (const int64_t id : ids) {
            const std::string text = "line of " + std::to_string(id);
            add(peers::encodeChat({.roomId = 42, .type = 0, .fromUserId = id, .content = text}));
            expected.push_back("said " + std::to_string(id) + " u" + std::to_string(id) + ": " + text);
        }
        if (pair + 1 == kPairs)
            break;
        for (const int64_t id : ids) {
            add(peers::encodeUserLeft(id));
            expected.push_back("left " + std::to_string(id));
        }
    }
    ASSERT_GE(records, 1000u);
    ASSERT_TRUE(peer.sendRaw(burst));
    ASSERT_TRUE(naming->waitFor("said " + std::to_string(3000 + 2 * kPairs - 1)));
    std::vector<std::string> heard;
    for (const auto& text : naming->texts())
        if (text.rfind("entered ", 0) == 0 || text.rfind("said ", 0) == 0 || text.rfind("left ", 0) == 0)
            heard.push_back(text);
    // Each line with its sender's name, whatever the order it came in.
    size_t lines = 0;
    size_t named = 0;
    for (const auto& text : heard) {
        if (text.rfind("said ", 0) != 0)
            continue;
        ++lines;
        const std::string id = text.substr(5, text.find(' ', 5) - 5);
        named += text.rfind("said " + id + " u" + id + ": ", 0) == 0;
    }
    EXPECT_EQ(named, lines) << "lines that came with their sender's name";
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(heard[i], expected[i]) << "at " << i << " of " << expected.size();
    // The audience: the last two (the server sent no list of its own).
    const auto room = user->currentRoomItem();
    ASSERT_TRUE(room);
    const auto audience = room->userListCopy();
    std::vector<int64_t> ids;
    for (const auto& member : audience)
        ids.push_back(member->ID);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int64_t>{3000 + 2 * kPairs - 2, 3000 + 2 * kPairs - 1}));
}

namespace {

// A record of the room server that changes a user's item, and what it
// changes there.
template <class Item>
struct ItemRecord {
    const char* name;
    std::function<bool(peers::RoomServerPeer&)> send;
    std::function<std::string(const Item&)> read;
    std::string after;
};

// One that changes the logged-in user's own item.
using OwnItemRecord = ItemRecord<VMCurrentUserItem>;

// A level change's three fields, as the records write them.
std::string levels(const VMUserItem& user)
{
    return std::to_string(user.givenGiftBase) + "/" + std::to_string(user.givenGiftLevel) + "/"
           + std::to_string(user.givenGiftExp);
}

std::vector<OwnItemRecord> ownItemRecords()
{
    return {
        {"his own entry",
            [](peers::RoomServerPeer& peer) {
                return peer.sendRecord(peers::encodeLiveUserEntered({.userId = 1001, .name = "alice again", .level = 6}));
            },
            [](const VMCurrentUserItem& me) { return me.name() + " " + std::to_string(me.givenGiftLevel); },
            "alice again 6"},
        {"his level",
            [](peers::RoomServerPeer& peer) {
                return peer.sendRecord(peers::encodeLevelChange({.userId = 1001, .base = 2, .level = 8, .exp = 900}));
            },
            levels, "2/8/900"},
        {"a manager making him one",
            [](peers::RoomServerPeer& peer) { return peer.sendRecord(peers::encodeUserOperated(7, 1001, 10, "")); },
            [](const VMCurrentUserItem& me) { return std::to_string(me.power); }, "30"},
        {"his balance",
            [](peers::RoomServerPeer& peer) { return peer.sendRecord(peers::encodeBalance({.userId = 1001, .balance = 4321})); },
            [](const VMCurrentUserItem& me) { return std::to_string(me.userBalance()); }, "4321"},
        {"his award with his balance",
            [](peers::RoomServerPeer& peer) {
                return peer.sendRecord(peers::encodeJsonRecord(5662,
                    R"({"srcuid": 1001, "nickname": "alice", "propid": 3, "times": 10, "totalBalance": "9876"})"));
            },
            [](const VMCurrentUserItem& me) { return std::to_string(me.userBalance()); }, "9876"},
    };
}

// Sends each record, then another user's entry as a witness that the kernel
// has handled it: until the main loop runs, what the record changes in item
// reads as it was; then it reads as the record says.
template <typename Record, typename Item>
void expectEachChangedOnlyOnTheMainThread(platform::MainLoop& loop, peers::RoomServerPeer& peer,
    VMCurrentRoomItem& room, const std::vector<Record>& records, const Item& item,
    const std::function<void()>& afterEach = {})
{
    int64_t next = 4000;
    for (const auto& record : records) {
        SCOPED_TRACE(record.name);
        loop.drain();
        const std::string before = record.read(item);
        ASSERT_NE(before, record.after);
        const int64_t witness = next++;
        ASSERT_TRUE(record.send(peer));
        ASSERT_TRUE(peer.sendRecord(peers::encodeLiveUserEntered({.userId = witness, .name = "w"})));
        // Not the main loop: the kernel's thread alone, bounded.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!room.isExistUser(witness) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(room.isExistUser(witness)) << "the kernel handled both records";
        EXPECT_EQ(record.read(item), before) << "changed off the main thread";
        EXPECT_TRUE(loop.runUntil([&] { return record.read(item) == record.after; }, 10s)) << record.read(item);
        if (afterEach)
            afterEach();
    }
}

} // namespace

// The screens read the logged-in user's own item on the main thread while
// the kernel's thread hears the room: each record that changes that item has
// it changed on the main thread, in the records' order. A second record
// (another user entering) shows the kernel has handled the first; until the
// main loop runs, the item is as it was.
TEST_F(RoomLoopbackTest, ARecordChangesTheUsersOwnItemOnlyOnTheMainThread)
{
    enter();
    const auto room = user->currentRoomItem();
    ASSERT_TRUE(room);
    expectEachChangedOnlyOnTheMainThread(loop, peer, *room, ownItemRecords(), *user);
}

namespace {

// One that changes another user's item (bob, 7, in the room).
using OtherItemRecord = ItemRecord<VMUserItem>;

std::vector<OtherItemRecord> otherItemRecords()
{
    return {
        {"his entry again",
            [](peers::RoomServerPeer& peer) {
                return peer.sendRecord(peers::encodeLiveUserEntered({.userId = 7, .name = "bob again", .level = 6}));
            },
            [](const VMUserItem& bob) { return bob.name() + " " + std::to_string(bob.givenGiftLevel); },
            "bob again 6"},
        {"his level",
            [](peers::RoomServerPeer& peer) {
                return peer.sendRecord(peers::encodeLevelChange({.userId = 7, .base = 2, .level = 8, .exp = 900}));
            },
            levels, "2/8/900"},
        {"made a manager",
            [](peers::RoomServerPeer& peer) { return peer.sendRecord(peers::encodeUserOperated(1001, 7, 10, "")); },
            [](const VMUserItem& bob) { return std::to_string(bob.power); }, "30"},
        {"muted by a manager",
            [](peers::RoomServerPeer& peer) { return peer.sendRecord(peers::encodeUserOperated(1001, 7, 12, "")); },
            [](const VMUserItem& bob) { return std::to_string(bob.isLimitSpeak); }, "1"},
        {"allowed to speak again",
            [](peers::RoomServerPeer& peer) { return peer.sendRecord(peers::encodeUserOperated(1001, 7, 13, "")); },
            [](const VMUserItem& bob) { return std::to_string(bob.isLimitSpeak); }, "0"},
    };
}

// Bob (7) enters the room; his item as the room holds it.
std::shared_ptr<VMUserItem> bobInTheRoom(peers::RoomServerPeer& peer, platform::MainLoop& loop,
    const std::shared_ptr<VMCurrentRoomItem>& room)
{
    if (!room || !peer.sendRecord(peers::encodeLiveUserEntered({.userId = 7, .name = "bob", .level = 1})))
        return nullptr;
    loop.runUntil([&] { return room->isExistUser(7); }, 10s);
    loop.drain();
    return room->userItemWithId(7);
}

} // namespace

// The screens read every user's item on the main thread (the audience list,
// the user card, the chat names), so a record's change to another user's
// item is made there too, in the records' order. As with the user's own
// item: a second record shows the kernel has handled the first; until the
// main loop runs, bob's item is as it was.
TEST_F(RoomLoopbackTest, ARecordChangesAnotherUsersItemOnlyOnTheMainThread)
{
    enter();
    const auto room = user->currentRoomItem();
    const auto bob = bobInTheRoom(peer, loop, room);
    ASSERT_TRUE(bob);
    expectEachChangedOnlyOnTheMainThread(loop, peer, *room, otherItemRecords(), *bob,
        [&] { EXPECT_EQ(room->userItemWithId(7), bob) << "the same item, changed in place"; });
}

namespace {

// Reads bob's item as a user card does when it hears of a new level: the
// level it was told beside the level his item shows.
class LevelReadingScreen : public room_test::RecordingDelegate {
public:
    explicit LevelReadingScreen(std::shared_ptr<VMUserItem> bob) : m_bob(std::move(bob)) {}
    void OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string&, int32_t, int32_t level,
        int64_t, int32_t) override
    {
        if (type == 1 && userId == 7)
            add("level " + std::to_string(level) + " shows " + std::to_string(m_bob->givenGiftLevel) + " "
                + m_bob->name());
    }

private:
    std::shared_ptr<VMUserItem> m_bob;
};

} // namespace

// Two hundred of bob's level changes and new names in one write, each told
// to the screen as it comes: when the screen hears of a level, his item
// shows that level and the name sent with it, not one the kernel's thread
// has read since (nor a name half written).
TEST_F(RoomLoopbackTest, AScreenReadingAnotherUsersItemSeesEachRecordsChangeInTurn)
{
    enter();
    const auto bob = bobInTheRoom(peer, loop, user->currentRoomItem());
    ASSERT_TRUE(bob);
    const auto reading = std::make_shared<LevelReadingScreen>(bob);
    client->setDelegate(reading);
    constexpr int kChanges = 200;
    std::vector<uint8_t> burst;
    std::vector<std::string> expected;
    for (int level = 1; level <= kChanges; ++level) {
        // Long enough that the string lives on the heap.
        const std::string name = "bob, now of level " + std::to_string(level);
        for (const auto& record : {peers::encodeLiveUserEntered({.userId = 7, .name = name, .level = level}),
                 peers::encodeLevelChange({.userId = 7, .base = 1, .level = level, .exp = level})}) {
            const auto frame = peer.frame(peers::encodeWrapper(record));
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        expected.push_back("level " + std::to_string(level) + " shows " + std::to_string(level) + " " + name);
    }
    ASSERT_TRUE(peer.sendRaw(burst));
    ASSERT_TRUE(reading->waitFor("level " + std::to_string(kChanges) + " "));
    std::vector<std::string> heard;
    for (const auto& text : reading->texts())
        if (text.rfind("level ", 0) == 0)
            heard.push_back(text);
    ASSERT_EQ(heard.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(heard[i], expected[i]) << "at " << i << " of " << expected.size();
}

// Bob renames himself three hundred times, saying a line after each, in one
// write: the main thread changes his item while the chat queue makes his
// lines from it. Each line carries one of the names he has had, whole.
TEST_F(RoomLoopbackTest, LinesMadeWhileAnotherUserIsRenamedCarryAWholeName)
{
    enter();
    const auto bob = bobInTheRoom(peer, loop, user->currentRoomItem());
    ASSERT_TRUE(bob);
    const auto naming = std::make_shared<NamingScreen>();
    client->setDelegate(naming);
    constexpr int kRenames = 300;
    std::vector<uint8_t> burst;
    std::set<std::string> names = {"bob"};
    for (int i = 1; i <= kRenames; ++i) {
        // Long enough that the string lives on the heap.
        const std::string name = "bob, called so the " + std::to_string(i) + "th time";
        names.insert(name);
        for (const auto& record : {peers::encodeLiveUserEntered({.userId = 7, .name = name, .level = i}),
                 peers::encodeChat({.roomId = 42, .type = 0, .fromUserId = 7, .content = "x"})}) {
            const auto frame = peer.frame(peers::encodeWrapper(record));
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
    }
    ASSERT_TRUE(peer.sendRaw(burst));
    ASSERT_TRUE(naming->waitFor("said 7 ", kRenames));
    size_t lines = 0;
    for (const auto& text : naming->texts()) {
        if (text.rfind("said 7 ", 0) != 0)
            continue;
        ++lines;
        const std::string name = text.substr(7, text.rfind(": x") - 7);
        EXPECT_TRUE(names.count(name)) << text;
    }
    EXPECT_EQ(lines, size_t(kRenames));
    loop.runUntil([&] { return bob->name() == "bob, called so the 300th time"; }, 10s);
    EXPECT_EQ(bob->name(), "bob, called so the 300th time");
}

// The server refuses the login for a full room with a reason the kernel
// does not pass on; the screen still tells the user why.
TEST_F(RoomLoopbackTest, AFullRoomTellsTheScreenWhy)
{
    ASSERT_NO_FATAL_FAILURE(askToEnter());
    ASSERT_TRUE(peer.sendLoginReply({.type = 3, .reason = "room full"}));
    ASSERT_TRUE(screen->waitFor("OnLoginRoomFailed"));
    EXPECT_EQ(room_test::withPrefix(screen->texts(), "OnLoginRoomFailed"),
        std::vector<std::string>{"OnLoginRoomFailed 3 人数已满，无法进入该房间,开通金冠或贵族可以优先进入房间!"});
    EXPECT_FALSE(client->isSuc());
}

// A line typed the moment the room counts as entered (as the console's
// `say` does) meets the room's state from the login answer: public chat is
// off in this room, so the line is refused and never sent. Entered is told
// on the kernel's thread, the line is checked on the chat queue: the state
// must be written before the room counts as entered.
TEST_F(RoomLoopbackTest, ALineSaidAsTheRoomIsEnteredMeetsTheStateTheLoginAnswered)
{
    ASSERT_NO_FATAL_FAILURE(askToEnter());
    ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome", .roomState = 0}));
    // Watched on the flag itself: the main loop may sleep past the moment.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!client->isSuc() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(client->isSuc());
    ASSERT_EQ(client->SendChatID(0, "said at once", 0), 5);
    ASSERT_TRUE(screen->waitFor("OnSendChatResult"));
    EXPECT_EQ(room_test::withPrefix(screen->texts(), "OnSendChatResult"),
        std::vector<std::string>{"OnSendChatResult 5"});
    EXPECT_EQ(screen->count("OnPublicChatNotify kind 0"), 0u);
    // The line's operation holds the client until it has returned: were the
    // case's end to let the client go first, the client would end on its own
    // chat queue's thread, which cannot wait for itself.
    client->chatQueue().waitUntilAllOperationsAreFinished();
}

// User 7, whose gift line of pack 77 is among his private lines, is the
// partner of that pack: the award line of that pack goes to him at once, in
// the private chat, and is not kept waiting.
TEST_F(RoomLoopbackTest, AwardLineOfAKnownPackGoesToItsPartner)
{
    enter();
    stockGifts();
    ASSERT_TRUE(peer.sendRecord(peers::encodeGiftNoticeWithType(
        {.fromUserId = 7, .toUserId = 1001, .giftId = 3, .giftName = "Star", .count = 2, .fromName = "bob",
            .toName = "alice", .packMark = 77})));
    ASSERT_TRUE(screen->waitFor("OnPrivateChatNotify kind 1"));
    // The room files the line in its private list but names no partner by
    // it; the private-chat screen does, as here with bob's own gift line.
    auto room = user->currentRoomItem();
    auto bob = std::make_shared<VMUserItem>();
    bob->ID = 7;
    auto line = std::make_shared<VMGiftMessagetItem>();
    line->packMark = 77;
    bob->privateMessageList.push_back(line);
    {
        std::lock_guard lock(room->privateMessageListLock);
        room->privateMessageList.push_back(bob);
    }

    client->OnAwardPropList(kAwards, 77, 3);
    ASSERT_TRUE(screen->waitFor("OnPrivateChatNotify kind 11"));
    ASSERT_TRUE(screen->waitFor("OnAwardPropInfoGiftItem"));
    EXPECT_EQ(room_test::withPrefix(screen->texts(), "OnPrivateChatNotify kind 11"),
        std::vector<std::string>{"OnPrivateChatNotify kind 11 恭喜您中奖了:10倍奖2次5倍奖1次"});
    EXPECT_EQ(room_test::withPrefix(screen->texts(), "OnAwardPropInfoGiftItem"),
        std::vector<std::string>{"OnAwardPropInfoGiftItem " + kAwards.dump() + " Star"});
    auto partner = user->currentRoomItem()->userItemWithGiftPackMark(77);
    ASSERT_TRUE(partner);
    EXPECT_EQ(partner->ID, 7);
    EXPECT_EQ(client->messageItemWithGiftPackMark(77), nullptr) << "delivered, not kept";
}

// No gift of the room names the pack: the award line waits in the client,
// found again by its mark; the screen still hears the list (with no gift
// when the catalogue lacks it), and an empty list tells it nothing.
TEST_F(RoomLoopbackTest, AwardLineOfAnUnknownPackWaitsForItsPartner)
{
    enter();
    ASSERT_TRUE(peer.sendRecord(peers::encodeGiftNoticeWithType(
        {.fromUserId = 7, .toUserId = 1001, .giftId = 3, .giftName = "Star", .count = 2, .packMark = 77})));
    ASSERT_TRUE(screen->waitFor("OnPrivateChatNotify kind 1"));

    client->OnAwardPropList(kAwards, 78, 9);
    client->OnAwardPropList(nlohmann::json::array(), 79, 9);
    ASSERT_TRUE(screen->waitFor("OnAwardPropInfoGiftItem"));
    loop.drain();
    EXPECT_EQ(screen->count("OnPrivateChatNotify kind 11"), 0u);
    EXPECT_EQ(room_test::withPrefix(screen->texts(), "OnAwardPropInfoGiftItem"),
        std::vector<std::string>{"OnAwardPropInfoGiftItem " + kAwards.dump() + " (nil)"});

    auto waiting = client->messageItemWithGiftPackMark(78);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->chatType(), 11);
    EXPECT_EQ(waiting->toID, 1001);
    EXPECT_EQ(waiting->fromID, 0);
    EXPECT_EQ(waiting->content, "恭喜您中奖了:10倍奖2次5倍奖1次");
    EXPECT_TRUE(waiting->isPublic);
    EXPECT_FALSE(waiting->isRead());
    auto empty = client->messageItemWithGiftPackMark(79);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->content, "恭喜您中奖了:");
    EXPECT_EQ(client->messageItemWithGiftPackMark(77), nullptr);
}

// The gift extension reaches the screen at once on the calling thread, with
// the room's own gift item; once the screen is gone nothing is delivered.
TEST_F(RoomLoopbackTest, GiftExtensionReachesTheScreenAtOnce)
{
    enter();
    stockGifts();
    auto gift = user->currentRoomItem()->giftItemWithId(3);
    ASSERT_TRUE(gift);
    client->OnGiftExtension(gift);
    ASSERT_EQ(screen->count("OnGiftExtension"), 1u) << "before any pass of the main loop";
    const auto heard = screen->heard();
    EXPECT_EQ(heard.back().text, "OnGiftExtension 3");
    EXPECT_EQ(heard.back().thread, std::this_thread::get_id());

    client->setDelegate({});
    client->OnGiftExtension(gift);
    EXPECT_EQ(screen->count("OnGiftExtension"), 1u);
}

namespace {

// The loopback room with a logged-in anchor whose owner login has been sent,
// and a media link that records the push it is given.
class OwnerLoopbackTest : public RoomLoopbackTest {
protected:
    void SetUp() override
    {
        RoomLoopbackTest::SetUp();
        MediaRoomLink::setCurrent(media);
        user->zorpToken = "sandbox-token-1001";
        client->setDelegate(screen);
        auto room = std::make_shared<VMRoomItem>();
        room->name = "alice live";
        // As the room allocation answers it.
        client->liveZovuOwnerLogin(room, {{"roomid", 91001},
                                          {"ip", nlohmann::json::array({{{"ip", peer.host()},
                                                                         {"port", peer.port()},
                                                                         {"isp", 0}}})}});
    }
    void TearDown() override
    {
        RoomLoopbackTest::TearDown();
        MediaRoomLink::setCurrent(nullptr);
    }
    bool pushed(const std::string& url)
    {
        return loop.runUntil(
            [&] {
                const auto calls = media->calls();
                return std::find(calls.begin(), calls.end(), "startLivePush " + url) != calls.end();
            },
            10s);
    }

    std::shared_ptr<room_test::RecordingMediaLink> media = std::make_shared<room_test::RecordingMediaLink>();
};

} // namespace

TEST_F(OwnerLoopbackTest, TheAnchorsOwnerLoginIsAnsweredWithTheRoomReadyAndThePushUrl)
{
    auto login = peer.waitForOwnerLogin();
    ASSERT_TRUE(login);
    ASSERT_TRUE(login->ok()) << login->error;
    EXPECT_EQ(login->userId, 1001);
    EXPECT_EQ(login->token, "sandbox-token-1001");
    EXPECT_EQ(login->theme, "alice live");
    EXPECT_EQ(peer.recordCount(peers::rid::RoomLogin), 0u) << "an anchor does not log in as a viewer";

    ASSERT_TRUE(peer.sendOwnerLoginResult({.userId = 1001, .result = 0, .avsToken = 77}));
    ASSERT_TRUE(screen->waitFor("OnLiveZovuOwnerLoginSucceed 1001"));
    // The client tells the server its room is ready; the server's answer
    // reaches the screen, and the push URL the capture kit.
    ASSERT_TRUE(peer.waitForRecord(peers::rid::OwnerReady));
    ASSERT_TRUE(peer.sendRecord(peers::encodeOwnerReadyResult(0)));
    ASSERT_TRUE(screen->waitFor("avsAndMicReady"));
    ASSERT_TRUE(peer.sendPushUrl("rtmp://127.0.0.1:1935/live/91001"));
    EXPECT_TRUE(pushed("rtmp://127.0.0.1:1935/live/91001"));
    EXPECT_EQ(screen->count("OnLiveZovuOwnerLoginFail"), 0u);
}

TEST_F(OwnerLoopbackTest, ARefusedOwnerLoginReachesTheScreenAndStartsNoPush)
{
    ASSERT_TRUE(peer.waitForOwnerLogin());
    ASSERT_TRUE(peer.sendOwnerLoginResult({.userId = 1001, .result = 3, .reason = "bad token"}));
    ASSERT_TRUE(screen->waitFor("OnLiveZovuOwnerLoginFail 1001 3 bad token"));
    EXPECT_FALSE(peer.waitForRecord(peers::rid::OwnerReady, 300ms)) << "no room-ready request after a refusal";
    EXPECT_EQ(screen->count("OnLiveZovuOwnerLoginSucceed"), 0u);
    for (const auto& call : media->calls())
        EXPECT_EQ(call.rfind("startLivePush", 0), std::string::npos) << call;
}

TEST_F(OwnerLoopbackTest, TheAnchorsFiguresRequestIsAnsweredOnTheScreenAsTheServerWroteThem)
{
    ASSERT_TRUE(peer.waitForOwnerLogin());
    ASSERT_TRUE(peer.sendOwnerLoginResult({.userId = 1001, .result = 0, .avsToken = 77}));
    ASSERT_TRUE(screen->waitFor("OnLiveZovuOwnerLoginSucceed 1001"));
    client->GetLiveZovuData();
    const auto request = peer.waitForRecord(peers::rid::FiguresRequest);
    ASSERT_TRUE(request);
    EXPECT_NE(std::string(request->bytes.begin(), request->bytes.end()).find("\"uid\":1001"), std::string::npos);
    ASSERT_TRUE(peer.sendRecord(peers::encodeBroadcastFigures(
        {.audience = "128", .money = "5200", .relation = "0", .newFans = "6"})));
    EXPECT_TRUE(screen->waitFor("OnGetLiveZovuData 128 5200 0 6"));
}
