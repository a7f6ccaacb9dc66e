// The room client's money events through the real sinks: gift notices and
// their thresholds, the user's own gift result, awards and their credit,
// fireworks, the balance from both servers, likes and level changes.
#include "RoomTestSupport.h"

#include "foundation/VMUitily.h"
#include "foundation/VMZORPSessionState.h"
#include "model/VMFireWorksMessageItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "RoomKernel/records/ValueAddedRecords.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

#include <limits>

using namespace room_test;
using namespace std::chrono_literals;

namespace {

// Turns a chat item into one line the tests can compare whole. The casts pick the form: a gift,
// then fireworks, then any other item by its chatType. A null pointer fails both casts and ends as
// "(nil)". A gift message without a giftItem shows gift -1, so a missing catalogue entry shows up
// in the text instead of crashing the test.
std::string describeGift(const VMRoomWebClientDelegate::Message& item)
{
    if (auto gift = std::dynamic_pointer_cast<VMGiftMessagetItem>(item))
        return "kind " + std::to_string(gift->chatType()) + " " + std::to_string(gift->fromID) + ">"
               + std::to_string(gift->toID) + " gift " + std::to_string(gift->giftItem ? gift->giftItem->ID : -1)
               + " x" + std::to_string(gift->useCount) + (gift->isMine ? " mine" : "");
    if (auto fire = std::dynamic_pointer_cast<VMFireWorksMessageItem>(item))
        return "fireworks " + std::to_string(fire->fromID) + " +" + std::to_string(fire->gainPoint)
               + (fire->isMine ? " mine" : "");
    return item ? "kind " + std::to_string(item->chatType()) : "(nil)";
}

// Writes each money callback down as text. The first word names the channel (public, private,
// runway, level or the callback's own name), and the tests count and filter by that word, so
// changing a prefix here breaks their expectations.
class MoneyScreen : public RecordingDelegate {
public:
    void OnPublicChatNotify(Message item) override { add("public " + describeGift(item)); }
    void OnPrivateChatNotify(Message item) override { add("private " + describeGift(item)); }
    void OnRunwayMessageNotify(Message item) override { add("runway " + describeGift(item)); }
    void OnFireWorksNotify(Message item) override { add("OnFireWorksNotify " + describeGift(item)); }
    void OnSendGiftResult(int32_t result) override { add("OnSendGiftResult " + std::to_string(result)); }
    void OnBalanceNotify() override { add("OnBalanceNotify"); }
    void OnAwardPropInfo(const nlohmann::json& list) override { add("OnAwardPropInfo " + list.dump()); }
    void OnAwardBIGsurpriseInfo(const nlohmann::json& info) override { add("OnAwardBIGsurpriseInfo " + info.dump()); }
    // The unnamed string argument is left out of the recorded line, so no test here checks it.
    void onAwardListBroadcast(const nlohmann::json& list, int64_t userId, const std::string&, int32_t giftId) override
    {
        add("onAwardListBroadcast " + list.dump() + " " + std::to_string(userId) + " " + std::to_string(giftId));
    }
    void OnSendLikeNotify(int64_t userId) override { add("OnSendLikeNotify " + std::to_string(userId)); }
    void OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string& name, int32_t base,
        int32_t level, int64_t exp, int32_t effect) override
    {
        add("level " + std::to_string(type) + " " + std::to_string(userId) + " " + name + " " + std::to_string(base)
            + " " + std::to_string(level) + " " + std::to_string(exp) + " " + std::to_string(effect));
    }
};

// Stands for a second screen that only counts how often it is told of a balance change. The
// counter is atomic so that it can be read whichever thread makes the call.
struct AccountScreen {
    std::atomic<int> balances{0};
    void OnZORPUserBalance() { ++balances; }
};

class RoomGiftTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        // The order matters: the recording screen must be in place before the room is entered, and
        // the gift list can be set only once there is a current room to hold it.
        RoomClientTest::SetUp();
        screen = std::make_shared<MoneyScreen>();
        loggedInRoom();
        // Gift 1 is dear, 2 cheap, 3 costs 5.
        room()->setSourceGiftListWithXMLData(nlohmann::json::parse(R"([{"category_id": 1, "gift_item": [
            {"gift_id": 1, "gift_name": "Yacht", "gift_price": 1000},
            {"gift_id": 2, "gift_name": "Rose", "gift_price": 1},
            {"gift_id": 3, "gift_name": "Star", "gift_price": 5}]}])"));
        // A limit left in the defaults would suppress the runway and public lines that most of
        // these tests count.
        platform::UserDefaults::standard().removeObjectForKey("limitGiftZovu");
    }
    void TearDown() override
    {
        // Defaults outlive the fixture, so the switch one test turns on is removed here before it
        // can reach the next.
        platform::UserDefaults::standard().removeObjectForKey("limitGiftZovu");
        RoomClientTest::TearDown();
    }

    // Looked up on each call and not kept, because a test may leave the room and enter again; it
    // then gives the room entered last.
    std::shared_ptr<VMCurrentRoomItem> room() { return user->currentRoomItem(); }

    // The room server's second gift notice (JSON record 5640).
    void offLineGift(int64_t from, int64_t to, int32_t giftId, int32_t count, int32_t packBegin = 1)
    {
        // The count goes in twice, once as the number of gifts and once right after packBegin.
        // Only a packBegin of 1 yields lines; the private-line test passes 2 and hears nothing.
        fire([=](FakeRoomKernel::Sinks& s) {
            s.valueAdded->OnOffLineGiftNotify(from, to, giftId, "gift", count, 9, packBegin, count, 1, "from", "to", 0,
                "", 0);
        });
        settle();
    }

    void settle()
    {
        // The queue is drained first because its work is what produces the calls to the screen.
        // Pumping before that could return with those calls not yet posted, and the test would
        // check too early.
        client->dataProcessQueue().waitUntilAllOperationsAreFinished();
        pump();
    }

    // What the screen heard after the room's entry.
    std::vector<std::string> events() const
    {
        // Drops the entry notice by its exact text, so a test can compare the rest of the list
        // whole and thereby prove that nothing else was heard.
        auto out = screen->texts();
        std::erase(out, "OnLoginRoomSucc");
        return out;
    }

    std::vector<std::string> heardWith(const std::string& prefix) const
    {
        std::vector<std::string> out;
        // Matching at position 0 only makes this a starts-with test; a prefix found later in the
        // line does not count. The order heard is kept, so back() is the latest match.
        for (const auto& t : screen->texts())
            if (t.rfind(prefix, 0) == 0)
                out.push_back(t);
        return out;
    }
};

TEST_F(RoomGiftTest, RunwayAndPublicLineThresholds)
{
    struct Case {
        int64_t from, to;
        int32_t giftId, count;
        bool runway, publicLine;
    };
    // The rows pin three rules. The runway needs price times count of at least 10000. The public
    // chat needs at least 5000, or more than 20 gifts, or the user (1001) as sender or receiver.
    // The values sit on and just beside each limit to catch a wrong comparison.
    const Case cases[] = {
        {7, 8, 1, 10, true, true},      // 10 x 1000 = 10000.0: exactly the runway's value
        {7, 8, 1, 9, false, true},      // 9000: past the chat's 5000 but short of the runway
        {7, 8, 1, 5, false, true},      // 5000: exactly the chat's value
        {7, 8, 1, 4, false, false},     // 4000 between two others: nowhere
        {7, 8, 2, 21, false, true},     // more than 20 gifts, however cheap
        {7, 8, 2, 20, false, false},    // 20 cheap gifts between two others
        {7, 1001, 2, 1, false, true},   // to me
        {1001, 8, 2, 1, false, true},   // from me
        {7, 8, 99, 500, false, true},   // unknown gift: price 0, so only the count counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.giftId) + " x" + std::to_string(c.count));
        // The screen keeps everything from earlier rows, so each row compares the growth of the
        // counts and not their totals.
        const size_t runways = screen->count("runway");
        const size_t publics = screen->count("public");
        offLineGift(c.from, c.to, c.giftId, c.count);
        EXPECT_EQ(screen->count("runway") - runways, c.runway ? 1u : 0u);
        EXPECT_EQ(screen->count("public") - publics, c.publicLine ? 1u : 0u);
    }
}

TEST_F(RoomGiftTest, PrivateLinesForGiftsToAndFromMe)
{
    offLineGift(7, 1001, 2, 1);
    offLineGift(1001, 8, 3, 2);
    offLineGift(7, 8, 3, 2, 2);  // not the pack's first part: nothing at all
    // Only the gift the user sent carries "mine"; the one he received does not.
    EXPECT_EQ(heardWith("private"),
        (std::vector<std::string>{"private kind 1 7>1001 gift 2 x1", "private kind 1 1001>8 gift 3 x2 mine"}));
    // Both gifts are cheap and few, and are public only because the user takes part. A third line
    // would mean the later pack part had got through.
    EXPECT_EQ(heardWith("public").size(), 2u);
}

TEST_F(RoomGiftTest, LimitedGiftLinesKeepOnlyTheUsersOwn)
{
    platform::UserDefaults::standard().set("limitGiftZovu", true);
    ASSERT_TRUE(VMUitily::defaultUitily().getLimitGiftZovu());
    // Without the limit this gift would reach the runway (10 x 1000 = 10000) and, being for the
    // user, the public chat as well. Only its private line may remain.
    offLineGift(7, 1001, 1, 10);
    EXPECT_EQ(screen->count("runway"), 0u);
    EXPECT_EQ(screen->count("public"), 0u);
    EXPECT_EQ(heardWith("private"), std::vector<std::string>{"private kind 1 7>1001 gift 1 x10"});
}

TEST_F(RoomGiftTest, BigGiftIsNeitherRunwayNorPublic)
{
    // isBigGift never comes from the sinks; the handler is called as they would.
    kernel->fire([this](FakeRoomKernel::Sinks&) {
        // At 100 x 1000 and sent by the user, this gift meets both the runway and the public rule,
        // so the two zero counts below can come only from its being handled as a big gift.
        client->OnOffLineGiftNotifyWithFromId(1001, "me", 8, "b", 1, "Yacht", 100, 1, 100, 4, true, false, false);
    });
    // The handler runs on the kernel's side, so the test waits for it to finish before settle()
    // drains the queue; otherwise the queue could still be empty when it is checked.
    ASSERT_TRUE(kernel->waitIdle());
    settle();
    EXPECT_EQ(screen->count("runway"), 0u);
    EXPECT_EQ(screen->count("public"), 0u);
    EXPECT_EQ(heardWith("private"), std::vector<std::string>{"private kind 1 1001>8 gift 1 x100 mine"});
}

TEST_F(RoomGiftTest, FirstGiftNoticeReachesThePublicChatThroughTheDataQueue)
{
    fire([](FakeRoomKernel::Sinks& s) {
        // Worth 4 x 5 = 20 and sent between two other users, this gift would fail each public
        // threshold of the second notice. It is shown all the same, so those thresholds do not
        // apply here. The next call, with pack part 2, adds no line.
        s.valueAdded->OnGiftNotifyEx(7, 8, 3, "Star", 4, 5, 1, 4, 1, "a", "b", 0, "");
        s.valueAdded->OnGiftNotifyEx(7, 8, 3, "Star", 4, 5, 2, 4, 1, "a", "b", 0, "");
    });
    settle();
    EXPECT_EQ(events(), std::vector<std::string>{"public kind 8 7>8 gift 3 x4"});
    EXPECT_TRUE(room()->publicMessageListCopy().empty()) << "the first notice is not filed";
}

TEST_F(RoomGiftTest, OwnGiftResultFilesTheGiftAmongTheRecentOnes)
{
    fire([](FakeRoomKernel::Sinks& s) {
        // Result 1 is the success and 15 a refusal. Both are reported to the screen, but only the
        // success may change the room's recent gifts and defaults.
        s.valueAdded->OnSendGiftResult(1, 5566, 77, "Comet", 3);
        s.valueAdded->OnSendGiftResult(15, 5566, 2, "Rose", 1);
    });
    settle();
    EXPECT_EQ(heardWith("OnSendGiftResult"), (std::vector<std::string>{"OnSendGiftResult 1", "OnSendGiftResult 15"}));
    auto recent = room()->recentGiftItemWithID(77);
    ASSERT_TRUE(recent) << "a gift the catalogue lacks is filed with its id and name";
    EXPECT_EQ(recent->name, "Comet");
    EXPECT_EQ(room()->recentGiftItemWithID(2), nullptr) << "a refused gift is not";
    EXPECT_EQ(room()->defaultToGiftUser, 5566);
    // Both results name user 5566, so the count is what tells them apart: a refusal that was
    // wrongly applied would leave 1 here.
    EXPECT_EQ(room()->defaultToGiftCount, 3);
}

TEST_F(RoomGiftTest, OwnAwardCreditsTheBalanceAndShowsItsLineASecondLater)
{
    user->setUserBalance(1000);
    // Awards arrive as words: the multiple in the low half, the times in the high half.
    const int64_t words[] = {(int64_t(2) << 32) | 10, (int64_t(0) << 32) | 50};
    fire([&](FakeRoomKernel::Sinks& s) { s.valueAdded->OnAwardPropInfo(4, 2002, "other", 3, 0, 2, words); });
    EXPECT_EQ(user->userBalance(), 1000) << "another user's award credits nothing";
    fire([&](FakeRoomKernel::Sinks& s) { s.valueAdded->OnAwardPropInfo(4, 1001, "me", 3, 0, 2, words); });
    settle();
    EXPECT_EQ(user->userBalance(), 1100) << "10 x (2 x 5)";
    EXPECT_EQ(heardWith("OnAwardPropInfo").back(), "OnAwardPropInfo [{\"AwardPropMultiple\":10,\"AwardPropTimes\":2}]");
    EXPECT_EQ(screen->count("private"), 0u);
    // Stops one millisecond short of the delay, so that the next single millisecond proves the
    // line is held for the full second.
    advance(999ms);
    pump();
    EXPECT_EQ(screen->count("private"), 0u);
    advance(1ms);
    pump();
    // The line runs from the user to himself and carries no gift count, hence x0.
    EXPECT_EQ(heardWith("private").back(), "private kind 11 1001>1001 gift 3 x0");
}

// The award's line waits a second for its animation; a user who left the
// room meanwhile and entered the next one must not find the old room's line
// in the new room's chat.
TEST_F(RoomGiftTest, TheAwardLineOfARoomLeftReachesNeitherTheNextRoomNorItsScreen)
{
    const int64_t words[] = {(int64_t(2) << 32) | 10, (int64_t(0) << 32) | 50};
    fire([&](FakeRoomKernel::Sinks& s) { s.valueAdded->OnAwardPropInfo(4, 1001, "me", 3, 0, 2, words); });
    settle();
    // Leaves and enters again while the award's line is still waiting, so that its second runs out
    // in the next room.
    client->LogOutRoom();
    loggedInRoom();
    // Counted after the new entry, so lines the entry itself may have filed are not mistaken for
    // the award's.
    const size_t linesBefore = room()->privatePhoneMessageList.size();
    advance(1000ms);
    pump();
    // The same screen object serves both rooms, so a zero here covers the old room and the new
    // one.
    EXPECT_EQ(screen->count("private"), 0u);
    EXPECT_EQ(room()->privatePhoneMessageList.size(), linesBefore);
}

TEST(RoomAwardCredit, OnlyPositiveCreditsThatFitSixtyFourBits)
{
    struct Case {
        int32_t multiple, times;
        double price;
        std::optional<int64_t> credit;
    };
    // The exact row is 2 x (2^31 - 1)^2 = 2^63 - 2^33 + 2, which still fits. A double has steps of
    // 1024 at that size and would lose the final 2. The NaN row needs its own care, since
    // comparisons such as "price <= 0" are false for NaN.
    const Case cases[] = {
        {10, 2, 5.0, 100},
        {3, 1, 0.5, 1},                       // 1.5 truncated
        {1, 1, 0.0, std::nullopt},            // a gift without price
        {-10, 2, 5.0, std::nullopt},          // negative multiple
        {10, -2, 5.0, std::nullopt},
        {INT32_MAX, INT32_MAX, 1e9, std::nullopt},  // about 4.6e27: past 64 bits
        {INT32_MAX, INT32_MAX, 2.0, int64_t(INT32_MAX) * INT32_MAX * 2},  // exact, not rounded to a double
        {INT32_MAX, INT32_MAX, 3.0, std::nullopt},                        // just past 2^63
        {1, 1, std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    // The comparison is between optionals, so "no credit" is distinct from a credit of zero.
    for (const auto& c : cases)
        EXPECT_EQ(VMRoomWebClientManager::awardCredit(c.multiple, c.times, c.price), c.credit)
            << c.multiple << " x " << c.times << " x " << c.price;
}

TEST_F(RoomGiftTest, BalanceRefusesACreditThatWouldOverflow)
{
    // Leaves room for exactly 10 more: 11 passes the limit by one and must leave the balance
    // untouched, while 10 lands on the maximum.
    user->setUserBalance(std::numeric_limits<int64_t>::max() - 10);
    EXPECT_FALSE(user->addBalanceValue(11, user->ID));
    EXPECT_EQ(user->userBalance(), std::numeric_limits<int64_t>::max() - 10);
    EXPECT_TRUE(user->addBalanceValue(10, user->ID));
    EXPECT_EQ(user->userBalance(), std::numeric_limits<int64_t>::max());
    // The sum would fit, so this refusal is for the negative sign and not for overflow.
    EXPECT_FALSE(user->addBalanceValue(-5, user->ID));
}

TEST_F(RoomGiftTest, BigAwardFromFiveHundredTimes)
{
    // 499 and 500 stand on either side of the limit, so exactly one big award may be announced.
    // The broadcast list instead folds both into one entry, 499 + 500 = 999.
    const RKN_STRU_AWARD_EXTRA_DATA awards[] = {{1, 499, 10, 0}, {2, 500, 20, 0}};
    // A user id past 32 bits must arrive whole.
    const int64_t bigId = (int64_t(1) << 40) + 7;
    fire([&](FakeRoomKernel::Sinks& s) {
        s.valueAdded->OnAwardPropNotify(6, bigId, "lucky", 3, 0, 2, const_cast<RKN_STRU_AWARD_EXTRA_DATA*>(awards));
    });
    settle();
    const auto big = heardWith("OnAwardBIGsurpriseInfo");
    ASSERT_EQ(big.size(), 1u);
    // The recorded line is the callback's name, a space and the JSON; the name and space are cut
    // off before parsing so that fields can be checked one by one.
    const auto info = nlohmann::json::parse(big[0].substr(std::string("OnAwardBIGsurpriseInfo ").size()));
    EXPECT_EQ(info["AwardTimes"], 500);
    EXPECT_EQ(info["AwardCount"], 2);
    EXPECT_EQ(info["kPoint"], 20);
    // The id is 2^40 + 7; cut to 32 bits it would be 7.
    EXPECT_EQ(info["userID"].get<int64_t>(), bigId);
    EXPECT_EQ(heardWith("onAwardListBroadcast"),
        std::vector<std::string>{"onAwardListBroadcast [{\"AwardPropMultiple\":999,\"AwardPropTimes\":1}] "
                                 + std::to_string(bigId) + " 3"});
    EXPECT_EQ(heardWith("public"), std::vector<std::string>{"public kind 12 " + std::to_string(bigId) + ">1001 gift 3 x0"});
}

TEST_F(RoomGiftTest, FireworksAreTheUsersOwnOnlyWhenHeSentThem)
{
    user->setUserBalance(0);
    // The room's id (42) as a sender is some other user, not the room.
    fire([](FakeRoomKernel::Sinks& s) { s.valueAdded->OnFireWorksNotify(42, "bo", 3, 1, 20, ""); });
    settle();
    EXPECT_EQ(user->userBalance(), 20);
    // The full list also fixes the order: the fireworks callback first, then the private line,
    // then the public one.
    EXPECT_EQ(events(), (std::vector<std::string>{"OnFireWorksNotify fireworks 42 +20",
                                   "private fireworks 42 +20", "public fireworks 42 +20"}));

    fire([](FakeRoomKernel::Sinks& s) { s.valueAdded->OnFireWorksNotify(1001, "me", 3, 1, 20, ""); });
    settle();
    EXPECT_EQ(user->userBalance(), 40) << "everyone gains, the sender too";
    // The one private line is still that of user 42; the user's own fireworks have added none.
    EXPECT_EQ(screen->count("private"), 1u) << "one's own fireworks stay out of the private chat";
    EXPECT_EQ(heardWith("OnFireWorksNotify").back(), "OnFireWorksNotify fireworks 1001 +20 mine");
}

// The balance service on a loopback peer: its answer is the account's true balance.
class RoomBalanceTest : public RoomGiftTest {
protected:
    static constexpr const char* kBalance = "/userinfo/getuserinfo/virtual.html";
    void SetUp() override
    {
        RoomGiftTest::SetUp();
        // The handler reads serviceBalance at each request, so a test changes the service's answer
        // by storing a new number, without setting the route again.
        m_peer.route("POST", kBalance, [this](const peers::HttpPeerRequest&) {
            return peers::jsonReply({{"code", 1}, {"data", {{"price", serviceBalance.load()}}}});
        });
        ServerURL::setApiHost(m_peer.url("/"));
    }
    void TearDown() override
    {
        // The peer ends with this fixture, so its address is withdrawn before the base teardown.
        ServerURL::setApiHost("");
        RoomGiftTest::TearDown();
    }
    size_t balanceRequests() const
    {
        size_t n = 0;
        // The peer records requests to other paths too; only those for the balance are counted,
        // each match adding 1.
        for (const auto& r : m_peer.requests())
            n += r.path == kBalance;
        return n;
    }
    // The balance service's answer as a screen asks for it, landed.
    void askBalance()
    {
        NSObjectXX api;
        bool answered = false;
        api.getTotalAccount(platform::sessionFree([&](int64_t, const std::string&) { answered = true; }));
        // The callback writes to a local by reference, so the helper waits for it before
        // returning. A failed ASSERT leaves only this helper and the caller runs on, which is why
        // callers check the balance themselves.
        ASSERT_TRUE(platform::MainLoop::main().runUntil([&] { return answered; }, std::chrono::seconds(10)));
    }
    // Settling covers the parse and the queue, not the HTTP answer a credit may wait for. Callers
    // therefore wait for OnBalanceNotify before they look at the balance.
    void push(const std::string& xml)
    {
        fire([&](FakeRoomKernel::Sinks& s) { s.mps->OnMpsNotify(IMpsProcess::TEXT_UTF8, xml.c_str()); });
        settle();
    }
    static std::string credit(int64_t userId, int64_t gain)
    {
        return "<m><msg_type>4</msg_type><src_id>" + std::to_string(userId) + "</src_id><gain_value>"
               + std::to_string(gain) + "</gain_value></m>";
    }

    // Declared before the peer and so destroyed after it: the peer's route handler reads this
    // value. It is atomic because the handler need not run on the test's thread.
    std::atomic<int64_t> serviceBalance{0};
    peers::HttpPeer m_peer;
};

TEST_F(RoomBalanceTest, PushedCreditNeverAddsToWhatTheBalanceServiceAnswered)
{
    struct Case {
        const char* why;
        int64_t answerBefore;  // the balance service's answer before the push
        int64_t answerAfter;   // its answer once the credit is booked
        int64_t gain;          // what the push names
    };
    const Case cases[] = {
        // The recharge screen's balance reply already counted the credit; the
        // push comes 3 s later and must not count it again.
        {"reply already counted the credit", 9400, 9400, 8400},
        // The reply came before the credit was booked: the newer answer holds.
        {"reply before the credit was booked", 1000, 9400, 8400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        serviceBalance = c.answerBefore;
        // Stores the service's first answer as the user's balance, the state in which the push
        // will find it.
        askBalance();
        ASSERT_EQ(user->userBalance(), c.answerBefore);
        const size_t notices = screen->count("OnBalanceNotify");
        serviceBalance = c.answerAfter;
        advance(std::chrono::seconds(3));
        push(credit(user->ID, c.gain));
        ASSERT_TRUE(screen->waitFor("OnBalanceNotify", notices + 1));
        // In the first row, adding the gain would give 9400 + 8400 = 17800. In the second, keeping
        // the old answer would leave 1000. Only asking the service again gives 9400 in both.
        EXPECT_EQ(user->userBalance(), c.answerAfter);
    }
}

TEST_F(RoomBalanceTest, PushedCreditTakesTheServicesBalanceAndTellsBothScreens)
{
    auto account = std::make_shared<AccountScreen>();
    // The forwarder belongs to shared session state and holds its own reference to the account
    // screen, so it lasts until it is replaced at the end of the test.
    VMZORPSessionState::shared().setBalanceForwarder([account] { account->OnZORPUserBalance(); });
    std::atomic<int> changes{0};
    auto& centre = platform::NotificationCenter::defaultCenter();
    auto token = centre.addObserver("BalanceChange", this, [&](const platform::Notification&) { ++changes; });
    user->setUserBalance(100);
    serviceBalance = 150;
    struct Case {
        const char* xml;
        int64_t balance;
        int notices;      // OnBalanceNotify calls
        size_t requests;  // balance service requests so far
    };
    const Case cases[] = {
        // One's own credit: the balance service is asked, its answer kept.
        {"<m><msg_type>4</msg_type><src_id>1001</src_id><gain_value>50</gain_value></m>", 150, 1, 1},
        // Another user's credit, or a negative one, asks nothing and changes
        // nothing but is still told.
        {"<m><msg_type>4</msg_type><src_id>2002</src_id><gain_value>50</gain_value></m>", 150, 1, 1},
        {"<m><msg_type>4</msg_type><src_id>1001</src_id><gain_value>-50</gain_value></m>", 150, 1, 1},
        {"<m><msg_type>2</msg_type><msg_text>hi</msg_text></m>", 150, 0, 1},
        {"<m><msg_type>4</msg_type><src_id>1001", 150, 1, 1},  // cut short: the parse ends early
        {"not xml at all", 150, 0, 1},
    };
    // The rows share one screen and one room, so this running total, and not the row's own number,
    // is what the counters must equal.
    int expectedNotices = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        push(c.xml);
        expectedNotices += c.notices;
        // The notice follows the service's answer, so waiting for it makes the balance check below
        // meaningful. For rows that expect no notice, the total is already reached and the exact
        // counts below do the checking.
        ASSERT_TRUE(screen->waitFor("OnBalanceNotify", size_t(expectedNotices)));
        EXPECT_EQ(user->userBalance(), c.balance);
        EXPECT_EQ(int(screen->count("OnBalanceNotify")), expectedNotices);
        EXPECT_EQ(account->balances.load(), expectedNotices);
        EXPECT_EQ(balanceRequests(), c.requests);
    }
    // Each notice announces the change once: the stored answer posts nothing of its own.
    EXPECT_EQ(changes.load(), expectedNotices);
    // The observer writes to a local counter and the centre is shared, so it must be removed
    // before the test returns.
    centre.removeObserver(token);
    VMZORPSessionState::shared().setBalanceForwarder({});
}

TEST_F(RoomGiftTest, RoomServerBalanceLikesIncomeAndLevels)
{
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = 5566;
    {
        // The anchor is replaced under the user list's lock because the client's own threads may
        // be using the room at the same time.
        std::lock_guard lock(room()->userListLock);
        room()->anchorUserItem = anchor;
    }
    fire([](FakeRoomKernel::Sinks& s) {
        // 2^40 does not fit 32 bits, and neither does the 2^33 of experience below, so a narrowed
        // value on either path would show.
        s.valueAdded->OnBalanceNotify(int64_t(1) << 40);
        s.valueAdded->OnSendLikeNotify(77);
        s.valueAdded->OnLiveZovuLevelExpChangeNotify(2, 5566, "Anchor", 3, 4, int64_t(1) << 33, 1);
    });
    // The data queue runs notices side by side, so the second level notice
    // goes out once the first has reached the screen.
    settle();
    fire([](FakeRoomKernel::Sinks& s) { s.valueAdded->OnLiveZovuLevelExpChangeNotify(1, 1001, "me", 1, 2, 10, 0); });
    settle();
    EXPECT_EQ(user->userBalance(), int64_t(1) << 40);
    EXPECT_EQ(screen->count("OnBalanceNotify"), 1u);
    EXPECT_EQ(heardWith("OnSendLikeNotify"), std::vector<std::string>{"OnSendLikeNotify 77"});
    EXPECT_EQ(heardWith("level"), (std::vector<std::string>{"level 2 5566 Anchor 3 4 8589934592 1",
                                      "level 1 1001 me 1 2 10 0"}));
    // Type 2 updates the received-gift level and experience of the anchor, found by id 5566; type
    // 1 updates the user's own given-gift level. The stored level is the new one (4), not the base
    // (3).
    EXPECT_EQ(anchor->acceptGiftLevel, 4);
    EXPECT_EQ(anchor->acceptGiftExp, int64_t(1) << 33);
    EXPECT_EQ(user->givenGiftLevel, 2);
    // Sink calls arrive on the kernel's thread, and the screen must not be called there; each
    // recorded call carries its thread, so all of them are checked.
    for (const auto& h : screen->heard())
        EXPECT_NE(h.thread, kernel->threadId()) << h.text;
}

} // namespace
