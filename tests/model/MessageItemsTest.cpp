// Room messages: resolving both ends, the display texts of every kind with the
// built-in Chinese texts, the chat control strings and the agent pages.
#include "ModelTestSupport.h"

#include "foundation/VMDateCategory.h"
#include "model/VMAgentMessageItem.h"
#include "model/VMFireWorksMessageItem.h"
#include "model/VMFlowerMessageItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMLoudSpeakMessageItem.h"
#include "model/VMMessageItem.h"
#include "model/VMPublicNoticeMessageItem.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

using model_test::LoggedIn;

namespace {

// Ids of the logged-in user and of the two named users in the room. The other ids used below, such
// as 55, belong to nobody there and test the fallbacks.
constexpr int64_t kMe = 100;
constexpr int64_t kAbc = 7;
constexpr int64_t kBob = 8;

// The logged-in user "me" in a room with abc (a VIP with a peerage) and bob.
class MessageTest : public ::testing::Test {
protected:
    MessageTest()
        : session(kMe, "me")
    {
        // Each field of abc gets a value of its own, so a field copied from the wrong source shows
        // up. The experience of 2^40 would be lost if it passed through 32 bits.
        auto abc = session.addUser(kAbc, "abc");
        abc->vipLevel = 2;
        abc->peerLevel = 3;
        abc->power = 25;
        abc->isSeller = true;
        abc->loginSource = 11;
        abc->givenGiftBase = 4;
        abc->givenGiftLevel = 5;
        abc->givenGiftExp = 1LL << 40;
        abc->acceptGiftLevel = 6;
        session.addUser(kBob, "bob");
        session.addUser(1, "someone");
    }

    // With the defaults, three roses give the receiver 10 * 0.5 * 3 = 15 K points, the number in
    // the gift texts below.
    static std::shared_ptr<VMGiftItem> rose(double price = 10, double share = 0.5, int32_t type = 1, std::string unit = "朵")
    {
        auto gift = std::make_shared<VMGiftItem>();
        gift->ID = 42;
        gift->name = "玫瑰";
        gift->unit = std::move(unit);
        gift->price = price;
        gift->userDiv = share;
        gift->giftType = type;
        return gift;
    }

    LoggedIn session;
};

// The display texts hold the character \x02 as a placeholder, and the number of them before a name
// is part of what is checked.
std::string placeholders(int n) { return std::string(size_t(n), '\x02'); }

} // namespace

TEST_F(MessageTest, BothEndsResolvedFromTheRoom)
{
    VMMessageItem line;
    // Receiver 0 is the whole room and gets the name 所有人. The sender's levels and flags are copied
    // from the user with that id in the room.
    line.setMessageWithChatType(0, kAbc, 0, "", "", "hi");
    EXPECT_EQ(line.toName, "所有人");
    EXPECT_EQ(line.fromName, "abc");
    EXPECT_EQ(line.fromVipLevel, 2);
    EXPECT_EQ(line.fromPeerLevel, 3);
    EXPECT_EQ(line.fromPowerLevel, 25);
    EXPECT_TRUE(line.fromIsSeller);
    EXPECT_EQ(line.fromSource, 11);
    EXPECT_EQ(line.givenGiftBase, 4);
    EXPECT_EQ(line.givenGiftLevel, 5);
    EXPECT_EQ(line.givenGiftExp, 1LL << 40);
    EXPECT_EQ(line.acceptGiftLevel, 6);

    VMMessageItem toAbc;
    toAbc.setMessageWithChatType(2, kBob, kAbc, "", "", "psst");
    EXPECT_EQ(toAbc.toName, "abc");
    EXPECT_EQ(toAbc.toVipLevel, 2);
    EXPECT_EQ(toAbc.toPowerLevel, 25);
    EXPECT_TRUE(toAbc.toIsSeller);
    EXPECT_EQ(toAbc.toSource, 11);

    // Sender 1 is the mystery sender even with a user 1 in the room.
    VMMessageItem mystery;
    mystery.setMessageWithChatType(0, 1, kBob, "", "", "boo");
    EXPECT_EQ(mystery.fromName, "神秘人");
    EXPECT_EQ(mystery.toName, "bob");

    VMMessageItem strangers;
    // Ids not in the room are shown as their decimal digits. 4294967297 is 2^32 + 1: cut to 32
    // bits it would become 1 and be shown as the mystery sender.
    strangers.setMessageWithChatType(2, 4294967297, 55, "", "", "x");
    EXPECT_EQ(strangers.fromName, "4294967297");
    EXPECT_EQ(strangers.toName, "55");

    // The logged-in user resolves as himself.
    VMMessageItem mine("hello", kBob, 2);
    EXPECT_EQ(mine.fromID, kMe);
    EXPECT_EQ(mine.fromName, "me");
    EXPECT_EQ(mine.toName, "bob");
    EXPECT_TRUE(mine.isMine);
    EXPECT_TRUE(mine.isRead());
    EXPECT_FALSE(mine.isPublic);
    EXPECT_EQ(mine.chatType(), 2);
}

// Only the change from unread to read of someone else's message posts a notification. Marking it
// again, or marking one's own message, posts nothing.
TEST_F(MessageTest, MarkingReadTellsTheMainThreadOnce)
{
    int posts = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    // The notification must carry an int: std::any_cast throws on another type, even one holding
    // the same number.
    auto token = center.addObserver("newPrivateMessage", this, [&](const platform::Notification& n) {
        ++posts;
        EXPECT_EQ(std::any_cast<int>(n.object), -1);
    });
    auto& loop = platform::MainLoop::main();

    VMMessageItem fromOther;
    fromOther.fromID = kAbc;
    fromOther.setIsRead(true);
    // The post goes through the main loop, so the count is compared only after the loop has been
    // drained.
    loop.drain();
    EXPECT_EQ(posts, 1);
    fromOther.setIsRead(true);
    loop.drain();
    EXPECT_EQ(posts, 1);

    VMMessageItem own;
    own.fromID = kMe;
    own.setIsRead(true);
    loop.drain();
    EXPECT_EQ(posts, 1);
    // The observer captures the local counter by reference while the center is shared, so it must
    // be removed before the test returns.
    center.removeObserver(token);
}

// Under five minutes the text is the whole minutes plus one: 59 s gives 1, 60 s gives 2, 299 s
// gives 5. From 300 s on it is the time of day, and for another day the date. Without a creation
// date there is no text.
TEST_F(MessageTest, AgeOfAMessage)
{
    VMMessageItem line;
    EXPECT_EQ(line.newMessageTime(), std::nullopt);

    auto now = std::chrono::system_clock::now();
    // The 300-second case expects a time of day, which is given only for a message of the current
    // day. Shortly after midnight it would fall on the day before, so the test is skipped; 400 s
    // leaves some margin.
    if (!VMDateCategory::isCurrentDay(now - std::chrono::seconds(400)))
        GTEST_SKIP() << "too close to midnight";
    struct Case {
        int seconds;
        const char* text;
    };
    for (const Case& c : {Case {59, "1分钟前"}, Case {60, "2分钟前"}, Case {179, "3分钟前"}, Case {299, "5分钟前"}}) {
        line.createDate = now - std::chrono::seconds(c.seconds);
        EXPECT_EQ(line.newMessageTime(), std::optional<std::string>(c.text));
    }
    line.createDate = now - std::chrono::seconds(300);
    EXPECT_EQ(line.newMessageTime(), VMDateCategory::timeString(*line.createDate));
    line.createDate = now - std::chrono::hours(24 * 3);
    EXPECT_EQ(line.newMessageTime(), VMDateCategory::dateDayString(*line.createDate));
}

// Each row holds a function that builds its message, and the loop at the end compares the text. No
// text at all (nullopt) and an empty text are different results: danmaku gives the first, a gift
// of another kind the second.
TEST_F(MessageTest, DisplayTextsOfEveryKind)
{
    struct Case {
        const char* what;
        std::function<std::shared_ptr<VMBaseMessageItem>()> make;
        std::optional<std::string> text;
    };
    auto chat = [](int32_t kind, int64_t from, int64_t to) {
        return [=] {
            auto m = std::make_shared<VMMessageItem>();
            m->setMessageWithChatType(kind, from, to, "mood", "ctl", "hello");
            return std::static_pointer_cast<VMBaseMessageItem>(m);
        };
    };
    auto userLine = [](int64_t from, bool enter, bool isNew, int32_t peer) {
        return [=] {
            auto m = std::make_shared<VMMessageItem>();
            m->isEnter = enter;
            m->isNew = isNew;
            m->setMessageWithChatType(5, from, 0, "", "", "");
            // Set after setMessageWithChatType, because that call fills the level from the room
            // and would put abc's 3 over it. So one user can be tried at several levels: 0 gives
            // plain 贵族, 3 gives 宝石皇冠贵族, 5 gives 王者皇冠贵族.
            m->fromPeerLevel = peer;
            return std::static_pointer_cast<VMBaseMessageItem>(m);
        };
    };
    auto gift = [](int32_t kind, int64_t from, int64_t to, bool mine, bool secret, int32_t recv,
                    std::shared_ptr<VMGiftItem> g) {
        return [=] {
            auto m = std::make_shared<VMGiftMessagetItem>();
            // Both names passed are "ignored" because users found in the room are shown by their
            // room names. Seeing "ignored" in a text would mean that the lookup failed.
            m->setFromId(from, "ignored", to, "ignored", g, 3, recv);
            m->setChatType(kind);
            m->isMine = mine;
            m->isSecret = secret;
            // Only the first award counts: the others have 0 or null times and must leave no trace
            // in the text. The total is price * multiple * times, 10 * 5 * 2 = 100 K points,
            // without the gift count of 3.
            m->infoArray = nlohmann::json::parse(R"([{"AwardPropMultiple": 5, "AwardPropTimes": 2},
                {"AwardPropMultiple": 10, "AwardPropTimes": 0}, {"AwardPropMultiple": 3, "AwardPropTimes": null}])");
            return std::static_pointer_cast<VMBaseMessageItem>(m);
        };
    };
    auto loud = [](int32_t type) {
        return [=] {
            auto m = std::make_shared<VMLoudSpeakMessageItem>();
            m->setFromId(kAbc, "abc", 0, 0, 0, 0, 0, type, "ctl", "hi");
            return std::static_pointer_cast<VMBaseMessageItem>(m);
        };
    };
    auto notice = [](int32_t type, const char* reason) {
        return [=] {
            return std::static_pointer_cast<VMBaseMessageItem>(
                std::make_shared<VMPublicNoticeMessageItem>(kAbc, kBob, type, reason));
        };
    };
    auto fireworks = [](int64_t from, int32_t giftId, bool mine) {
        return [=] {
            // The name given is used only when the sender is not in the room: id 55 shows "name",
            // while kAbc shows "abc". Gift ids 100000172 and 100000173 name the big and small
            // fireworks; another id leaves the name out.
            auto m = std::make_shared<VMFireWorksMessageItem>(from, "name", giftId, 2, 50);
            m->isMine = mine;
            return std::static_pointer_cast<VMBaseMessageItem>(m);
        };
    };
    const std::string p4 = placeholders(4), p5 = placeholders(5);

    // Literals such as "\x02" "abc" are split on purpose: a hex escape takes in every hex digit
    // that follows, so joined they would be read as one oversized character. The receipts part
    // appears only when the received count is above 0 and the gift is not of type 2. A gift
    // without a unit is counted in 个.
    const Case cases[] = {
        {"public chat", chat(0, kAbc, 0), std::string("hello")},
        {"private chat", chat(2, kAbc, kMe), std::string("hello")},
        {"stored nowhere", chat(4, kAbc, 0), std::nullopt},
        {"broadcast", chat(7, kAbc, 0), std::string("hello")},
        {"level-up", chat(15, kAbc, 0), std::string("hello")},
        {"danmaku", chat(16, kAbc, 0), std::nullopt},
        {"user enters, new", userLine(kAbc, true, true, 0), "贵族[" + p4 + "abc]来到本房间,帅呆了!"},
        {"user enters, present", userLine(kAbc, true, false, 3), "宝石皇冠贵族[" + p4 + "abc]正在房间里面happy呢!"},
        {"user leaves", userLine(kBob, false, true, 5), "王者皇冠贵族[" + p4 + "bob]离开了本房间!"},
        {"I enter", userLine(kMe, true, true, 0), "贵族[" + p4 + "me]来到本房间,帅呆了!"},
        {"gift announced", gift(8, kAbc, kBob, false, false, 0, rose()),
            "abc送给" + p4 + "bob3朵 玫瑰" + p4},
        {"gift announced with receipts", gift(8, kAbc, kBob, false, false, 5, rose()),
            "abc送给" + p4 + "bob3朵 玫瑰" + p4 + ",已收到5朵" + p4},
        {"gift of type 2 announced", gift(8, kAbc, kBob, false, false, 5, rose(10, 0.5, 2)),
            "abc送给" + p4 + "bob3朵 玫瑰" + p4},
        {"gift without unit", gift(8, kAbc, kBob, false, false, 0, rose(10, 0.5, 1, "")),
            "abc送给" + p4 + "bob3个 玫瑰" + p4},
        {"my gift", gift(1, kMe, kBob, true, false, 0, rose()), p5 + "你 送给 " + p4 + "bob 3朵 玫瑰\x02"},
        {"my secret gift", gift(1, kMe, kBob, true, true, 0, rose()), p5 + "你 悄悄送给 " + p4 + "bob 3朵 玫瑰\x02"},
        {"secret gift to me", gift(1, kAbc, kMe, false, true, 0, rose()),
            p5 + "abc 悄悄送给 " + p4 + "你 3朵 玫瑰\x02,您获得了 15 K点"},
        {"gift to me", gift(1, kAbc, kMe, false, false, 0, rose()),
            p5 + "abc 送给 " + p4 + "你 3朵 玫瑰\x02,您获得了 15 K点"},
        {"private award", gift(11, kAbc, kMe, false, false, 0, rose()), p5 + "我使用玫瑰获取恭喜您中奖了:5倍奖2次共100K点"},
        {"public award", gift(12, kAbc, kMe, false, false, 0, rose()), p5 + "abc使用玫瑰获取5倍奖2次共100K点"},
        {"gift of another kind", gift(3, kAbc, kMe, false, false, 0, rose()), std::string()},
        {"small loudspeaker", loud(4), "\x02\x02\x02" "abc(7)发了个小喇叭：hi"},
        {"large loudspeaker", loud(5), "\x02\x02\x02" "abc(7)发了个大喇叭：hi"},
        {"room loudspeaker", loud(6), std::string("房间喇叭：hi")},
        {"loudspeaker 7", loud(7), std::string("\x02hi")},
        {"loudspeaker 10", loud(10), std::string("\x02hi")},
        {"loudspeaker 11", loud(11), std::string("\x02hi")},
        {"loudspeaker 12", loud(12), std::string("hi")},
        {"loudspeaker of unknown type", loud(8), "\x02\x02\x02" "abc(7)发了个小喇叭：hi"},
        {"flower to a user", [] { return std::static_pointer_cast<VMBaseMessageItem>(std::make_shared<VMFlowerMessageItem>(kAbc, kBob, 2)); },
            p4 + "abc 对 " + p4 + "bob 说：\x02"},
        {"flower to the room", [] { return std::static_pointer_cast<VMBaseMessageItem>(std::make_shared<VMFlowerMessageItem>(kAbc, 0, 2)); },
            p4 + "abc 说：\x02"},
        {"big fireworks", fireworks(kAbc, 100000172, false), p5 + "abc发了 2 个 大烟花\x02,您获得了 50 K点"},
        {"my small fireworks", fireworks(kMe, 100000173, true), p5 + "你发了 2 个 小烟花\x02,您获得了 50 K点"},
        {"other fireworks", fireworks(55, 5, false), p5 + "name发了 2 个 \x02,您获得了 50 K点"},
        {"notice: muted", notice(12, ""), std::string("\x02 [\x02\x02\x02" "bob]已被禁言")},
        {"notice: refused line", notice(1004, "abc"), std::string("\x02" "abc！")},
        {"notice: greeting", notice(1000, "欢迎"), std::string("\x02欢迎")},
        {"notice: manager action", notice(0, "踢人"), std::string("\x02管理员[\x02\x02\x02" "abc]踢人!")},
        {"notice: temporary manager", notice(10, ""),
            std::string("\x02管理员[\x02\x02\x02" "abc]任命用户[\x02\x02\x02" "bob]为临时管理员!")},
        {"notice: leaves", notice(14, "原因"), std::string("\x02用户[\x02\x02\x02" "bob]离开了聊天室，原因:原因!")},
        {"notice: IP banned", notice(29, "r"), std::string("\x02用户[\x02\x02\x02" "bob]离开了聊天室，原因:r,IP被封!")},
        {"notice: room owner", notice(32, ""), std::string("\x02室主[\x02\x02\x02" "abc]任命用户[\x02\x02\x02" "bob]为管理员!")},
        {"notice: squeezed out", notice(100, ""), std::string("\x02[\x02\x02\x02" "bob]被zu挤出房间!")},
        {"notice: room changed", notice(1001, ""), std::string("\x02管理员[\x02\x02\x02" "abc]修改了聊天室属性!")},
        {"notice: 1005", notice(1005, "x"), std::string("\x02x！")},
        {"notice of unknown type", notice(999, "x"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The message is built here, inside the trace scope, so a failure while building it is
        // also reported with the row's name.
        auto message = c.make();
        EXPECT_EQ(message->zovuMessageContent(), c.text);
    }
}

// The logged-in user is shown as 你 on whichever side he stands. The sender has five placeholders
// before the name and the receiver four, and the base class gives empty texts.
TEST_F(MessageTest, PrivateLineHeads)
{
    VMMessageItem mine("hello", kBob, 2);
    EXPECT_EQ(mine.zovuPrivateHeadContent(), placeholders(5) + "你 对 " + placeholders(4) + "bob 说:");
    VMMessageItem theirs;
    theirs.setMessageWithChatType(2, kAbc, kMe, "", "", "hi");
    EXPECT_EQ(theirs.zovuPrivateHeadContent(), placeholders(5) + "abc 对 " + placeholders(4) + "你 说:");
    VMBaseMessageItem base;
    EXPECT_EQ(base.zovuPrivateHeadContent(), std::string());
    EXPECT_EQ(base.zovuMessageContent(), std::string());
}

TEST_F(MessageTest, GiftPointsAndTheSenderKinds)
{
    VMGiftMessagetItem message;
    EXPECT_EQ(message.chatType(), 1);
    // The points are price * share * count, rounded to the nearest whole number: 10 * 0.5 * 3 =
    // 15.
    message.setFromId(kAbc, "x", kMe, "y", rose(10, 0.5), 3, 0);
    EXPECT_EQ(message.getKPoint(), 15);
    EXPECT_FALSE(message.isRead());
    // Names of users in the room win over the names given.
    EXPECT_EQ(message.fromName, "abc");
    EXPECT_EQ(message.toName, "me");
    message.setFromId(kAbc, "x", kMe, "y", rose(0.3, 0.7), 5, 0); // 1.05 rounds to 1
    EXPECT_EQ(message.getKPoint(), 1);
    // A message without its gift must give 0 points and not touch the missing item.
    message.giftItem.reset();
    EXPECT_EQ(message.getKPoint(), 0);

    // The award texts are worked out once.
    message.setFromId(kAbc, "x", kMe, "y", rose(), 1, 0);
    message.setChatType(12);
    message.infoArray = nlohmann::json::parse(R"([{"AwardPropMultiple": 2, "AwardPropTimes": 1}])");
    // The first call works out the award text and keeps it. Emptying infoArray afterwards changes
    // nothing, so the awards must be in place before the text is first asked for.
    auto first = message.zovuMessageContent();
    message.infoArray = nlohmann::json::array();
    EXPECT_EQ(message.zovuMessageContent(), first);
}

// A received public line gets segments with lengths put before its own control string. Lengths
// count UTF-16 units: "𝄞b" is 2 + 1 = 3, where code points would give 2 and UTF-8 bytes 5.
TEST_F(MessageTest, ReceivedPublicLineWrapsTheControlWithUtf16Lengths)
{
    session.addUser(9, "𝄞b"); // a character outside the basic plane counts twice
    VMMessageItem line;
    line.setMessageWithChatType(0, 9, 0, "", "2:,B,0,0", "hi");
    EXPECT_EQ(line.control, "3:,,,;3:,,,;3:,,,;3:,,,;3:,,,;3:,,,;2:,B,0,0");

    // Both names, abc and bob, are three units long, so the prefix is the same as above although
    // the line now has a single receiver.
    VMMessageItem toUser;
    toUser.setMessageWithChatType(0, kAbc, kBob, "", "c", "hi");
    EXPECT_EQ(toUser.control, "3:,,,;3:,,,;3:,,,;3:,,,;3:,,,;3:,,,;c");

    // Other kinds keep the received control; unknown kinds keep everything.
    VMMessageItem privateLine;
    privateLine.setMessageWithChatType(2, kAbc, kMe, "", "c2", "x");
    EXPECT_EQ(privateLine.control, "c2");
    // Kind 17 is not handled as a chat line: text and control stay as they were, yet the sender is
    // still looked up in the room.
    VMMessageItem like;
    like.setChatType(17);
    like.content = "kept";
    like.control = "kept";
    like.setMessageWithChatType(17, kAbc, 0, "", "new", "new");
    EXPECT_EQ(like.chatType(), 17);
    EXPECT_EQ(like.content, "kept");
    EXPECT_EQ(like.control, "kept");
    EXPECT_EQ(like.fromName, "abc");
}

// The control string has a segment for each piece of the text's head, followed by the received
// control. An unknown type is turned into 4 but its control is left alone, hence "before" in the
// last row.
TEST_F(MessageTest, LoudspeakerControlStrings)
{
    struct Case {
        int32_t type;
        const char* name;
        int64_t id;
        int32_t expectedType;
        std::string control;
    };
    // In the first row the lengths follow the displayed head: 3 placeholders, 6 for "abc(7)", 3
    // for 发了个, 3 for 小喇叭 and 1 for the colon. Type 6 has 5 for 房间喇叭 with its colon, and types 11
    // and 12 add nothing.
    const Case cases[] = {
        {4, "abc", 7, 4, "3:,,,;6:,,,0000FF;3:,,,;3:,,,0000FF;1:,,,;C"},
        // "𝄞xyz(1234567)" is 14 units: the length goes out in hexadecimal.
        {5, "𝄞xyz", 1234567, 5, "3:,,,;e:,,,0000FF;3:,,,;3:,,,0000FF;1:,,,;C"},
        {6, "abc", 7, 6, "5:,,,;C"},
        {7, "abc", 7, 7, "1:,,,;C"},
        {10, "abc", 7, 10, "1:,,,;C"},
        {11, "abc", 7, 11, "C"},
        {12, "abc", 7, 12, "C"},
        {8, "abc", 7, 4, "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        VMLoudSpeakMessageItem item;
        EXPECT_EQ(item.chatType(), 3);
        // A known starting value shows whether setFromId has written the control or left it.
        item.control = "before";
        // The numbers passed differ from each other, so a mix-up in their order shows: powerLevel
        // must take the 3.
        item.setFromId(c.id, c.name, 1, 2, 3, 4, 0, c.type, "C", "text");
        EXPECT_EQ(item.loudSpeakType, c.expectedType);
        EXPECT_EQ(item.control, c.control);
        EXPECT_EQ(item.content, "text");
        EXPECT_TRUE(item.isWeekStar);
        EXPECT_FALSE(item.isSeller);
        EXPECT_EQ(item.powerLevel, 3);
    }
}

// controlString changes the message in place: each face code in content becomes one placeholder,
// and control lists the pictures as position:file, joined by "|".
TEST_F(MessageTest, OutgoingFacesBecomePlaceholders)
{
    struct Case {
        const char* text;
        std::string content;
        std::string control; // "" when none is built
    };
    // Positions refer to the text after replacement: in "/wx/ku" the second face stands at 1, not
    // at 3. Were /vip1 tried before /vip10, "x/vip10" would turn into the wrong picture with a
    // stray 0 behind it. Where no face is replaced, no control is built, not even the "ff:" head.
    const Case cases[] = {
        {"a/wxb", "a\x02" "b", "ff:,B,0,0;1:face_smile.gif"},
        {"/wx/ku", "\x02\x02", "ff:,B,0,0;0:face_smile.gif|1:face_cry.gif"},
        {"/kiss me", "\x02 me", "ff:,B,0,0;0:face_kiss.gif"},
        // The VIP keys are tried from the highest number down.
        {"x/vip10", "x\x02", "ff:,B,0,0;1:c_a_10.gif"},
        {"/vip1/wx", "\x02\x02", "ff:,B,0,0;0:c_a_1.gif|1:face_smile.gif"},
        // Positions count 16-bit units: the emoji before the face counts two.
        {"😀/wx", "😀\x02", "ff:,B,0,0;2:face_smile.gif"},
        // A "/" that starts no face blocks the faces after it.
        {"1/2 /wx", "1/2 /wx", ""},
        // Links keep their slashes: a path that looks like a face stays text.
        {"see http://a.b/wx", "see http://a.b/wx", ""},
        {"/wx http://a.b/ku", "\x02 http://a.b/ku", "ff:,B,0,0;0:face_smile.gif"},
        {"/ku/wx http://x", "\x02\x02 http://x", "ff:,B,0,0;0:face_cry.gif|1:face_smile.gif"},
        {"no faces", "no faces", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VMMessageItem line(c.text, 0, 0);
        line.controlString();
        EXPECT_EQ(line.content, c.content);
        EXPECT_EQ(line.control, c.control);
    }
    // An empty text is a valid input and leaves the control empty.
    VMMessageItem empty("", 0, 0);
    empty.controlString();
    EXPECT_TRUE(empty.control.empty());
    // The face number is what follows the last underscore, with or without a leading slash.
    EXPECT_EQ(VMMessageItem::getFaceNum("c_b_12"), 12);
    EXPECT_EQ(VMMessageItem::getFaceNum("/c_e_7"), 7);
}

// The page is scaled to a width of 300, and its height by the same factor: 600 by 400 becomes 300
// by 200. The reported height adds 20 to that, giving 220.
TEST(AgentPage, FittedToTheChatWidth)
{
    VMAgentMessageItem page;
    EXPECT_EQ(page.chatType(), 13);
    // Before a page is set there is no text at all, and height and agent id are 0.
    EXPECT_EQ(page.htmlStr(), std::nullopt);
    EXPECT_EQ(page.newHeight(), 0);
    EXPECT_EQ(page.agentId(), 0);

    page.setHtmlStr(R"(<div style="WIDTH:600px;height:400px;background:url(a.png) no-repeat;">x<br/>y</div><p style="width:600px">)"
                    R"(<a href="q?AgentId=123&amp;b">z</a>)");
    auto fitted = page.htmlStr();
    ASSERT_TRUE(fitted.has_value());
    // Only the first style is rewritten: WIDTH is found whatever its case and written in lower
    // case, and the background gets a matching size. The second width of 600px stays, and the
    // <br/> is removed.
    EXPECT_EQ(*fitted,
        R"(<div style="width:300px;height:200px;background:url(a.png) no-repeat;background-size:300px;">xy</div>)"
        R"(<p style="width:600px"><a href="q?AgentId=123&amp;b">z</a>)");
    EXPECT_EQ(page.newHeight(), 220);
    EXPECT_EQ(page.contentHeight(), 220.0f);
    // The parameter name is matched regardless of case, and the number ends at the "&".
    EXPECT_EQ(page.agentId(), 123);
}

// Without a usable width there is no factor to scale by, so the height stays as it is and only the
// 20 is added.
TEST(AgentPage, HeightWithoutWidthKeepsItsSize)
{
    VMAgentMessageItem page;
    page.setHtmlStr(R"(<div style="height:400px">no width</div>)");
    EXPECT_EQ(page.htmlStr(), std::optional<std::string>(R"(<div style="height:400px">no width</div>)"));
    EXPECT_EQ(page.newHeight(), 420);

    // A width of 0 would mean dividing by zero when scaling. The width is replaced by 300 and the
    // height kept: 150 + 20 = 170.
    VMAgentMessageItem zeroWidth;
    zeroWidth.setHtmlStr("width:000px;height:150px");
    EXPECT_EQ(zeroWidth.htmlStr(), std::optional<std::string>("width:300px;height:150px"));
    EXPECT_EQ(zeroWidth.newHeight(), 170);

    VMAgentMessageItem plain;
    plain.setHtmlStr("<b>hi</b><br/>");
    EXPECT_EQ(plain.htmlStr(), std::optional<std::string>("<b>hi</b>"));
    // With no height in the page the result is 0, not the bare 20.
    EXPECT_EQ(plain.newHeight(), 0);
    EXPECT_EQ(plain.agentId(), 0);
    EXPECT_EQ(VMAgentMessageItem::getAgentIdWithHtmlStr(std::nullopt), "");
    // The first match wins and its digits end at the first other character, so "77x" gives "77".
    // This function returns text, empty when there is no page.
    EXPECT_EQ(VMAgentMessageItem::getAgentIdWithHtmlStr(std::string("agentid=77x agentid=88")), "77");
}

// A pasted line of thousands of faces, or thousands of "/" behind one that
// starts no face, is read in one walk along the line for each face code: each
// pass over the face list once searched the whole line for every code, and
// ran once for every "/", so a few kilobytes took seconds of the main thread.
TEST_F(MessageTest, LongLinesOfFacesCostTheirLength)
{
    // CPU time of this thread, not wall time, so waiting behind other work on a busy machine does
    // not count against the limit.
    const auto cpuSeconds = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    constexpr size_t kFaces = 5000;
    // The expected results grow along with the input. The local string placeholders hides the
    // helper function of the same name in this test.
    std::string faces, placeholders, control = "ff:,B,0,0;";
    for (size_t i = 0; i < kFaces; ++i) {
        faces += "/wx";
        placeholders += "\x02";
        // Each face shrinks to one unit, so face i stands at position i. The first entry has no
        // "|" before it.
        control += (i ? "|" : "") + std::to_string(i) + ":face_smile.gif";
    }
    // The "/" of "1/2" starts no face and blocks the 5000 faces behind it, so the text must come
    // back unchanged and without a control.
    std::string blocked = "1/2 ";
    for (size_t i = 0; i < kFaces; ++i)
        blocked += "/wx";
    const struct {
        const char* what;
        std::string text, content, control;
    } cases[] = {
        {"faces end to end", faces, placeholders, control},
        {"faces behind a slash that starts none", blocked, blocked, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VMMessageItem line(c.text, 0, 0);
        // Only controlString lies between the two readings; building the message and comparing
        // long strings stay outside the measured time.
        const double before = cpuSeconds();
        line.controlString();
        const double spent = cpuSeconds() - before;
        EXPECT_EQ(line.content, c.content);
        EXPECT_EQ(line.control, c.control);
        // Hundredths of a second; the old search took seconds.
        EXPECT_LT(spent, 1.0);
    }
}
