// Requests sent into the room: the chat entry's codes, the send operation's
// checks and echoes, the flower gate, mic applications and the management
// power test.
#include "RoomTestSupport.h"

#include "model/VMMessageItem.h"
#include "model/VMUserItem.h"
#include "platform/MainLoop.h"

using namespace std::chrono_literals;
using room_test::RoomClientTest;
using room_test::withPrefix;

namespace {

// Drives the room client against a fake kernel and a screen that both record what reaches them,
// checking the code a call returns at once as well as what arrives later. The fixture enters a
// room first, then drops the traces of that entry, so the kernel's call list and heardSince()
// cover the test alone. Chat has two stages: SendChatID answers 5 for a queued line, and its
// outcome follows as an OnSendChatResult, which settle() lets through. Flowers, mic applications
// and management requests are judged by their return code. Table rows share one client and room,
// so each row sets the flags it varies.
class RoomSendTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        loggedInRoom();
        kernel->clearCalls();
        markHeard();
    }
};

} // namespace

// Refusals are decided inside the call, before anything is queued, so their codes come back
// directly; 5 says only that the line was queued, not that it was delivered. Each refused row
// trips one condition, so the table does not fix which code wins when several apply.
TEST_F(RoomSendTest, ChatEntryCodes)
{
    struct Case {
        const char* why;
        std::string text;
        bool guest;
        bool muted;
        int32_t code;
    };
    const Case cases[] = {
        {"empty text", "", false, false, 4},
        {"a guest may not chat", "hi", true, false, 1003},
        {"muted", "hi", false, true, 1},
        {"queued", "hi", false, false, 5},
    };
    for (const auto& c : cases) {
        user->isGuest = c.guest;
        user->isLimitSpeak = c.muted;
        EXPECT_EQ(client->SendChatID(0, c.text, 0), c.code) << c.why;
    }
    user->isGuest = false;
    user->isLimitSpeak = false;
    settle();
    EXPECT_EQ(kernel->count("SendChat"), 1u) << "only the queued line went out";
}

// Follows one accepted public line all the way: the queued answer, the exact call to the kernel,
// the echo on the screen and then the result. The control's leading 5 matches the five bytes of
// "hello".
TEST_F(RoomSendTest, PublicLineIsEchoedAndSentWithItsLengthControl)
{
    EXPECT_EQ(client->SendChatID(0, "hello", 0), 5);
    settle();
    // The older room server reads GB18030 while the UTF-8 switch is off: the
    // mood's bytes as iconv writes "%1对%2说：".
    EXPECT_EQ(withPrefix(kernel->calls(), "SendChat"),
        std::vector<std::string>{"SendChat 0 0 mood=%1\xB6\xD4%2\xCB\xB5\xA3\xBA control=5d:,B,0,0 content=hello"});
    // The echo comes before the result, and -1 is the result of a line that went through.
    EXPECT_EQ(heardSince(), (std::vector<std::string>{"OnPublicChatNotify kind 0 hello", "OnSendChatResult -1"}));
    // A finished send must leave no operation behind in this queue.
    EXPECT_EQ(client->dataProcessQueue().operationCount(), 0u);
}

TEST_F(RoomSendTest, LoudspeakerControlCarriesTheLengthInLowerCaseHex)
{
    struct Case {
        const char* text;
        const char* control;
    };
    const Case cases[] = {
        {"loud speaker!", "d:,,,|"},                 // 13 bytes: one hex digit, lower case
        {"abcdefghijklmnopqrstuvwxyz", "1a:,,,|"},   // 26 bytes: decimal would read 26
        {"0123456789abcdef", "10:,,,|"},             // 16 bytes: hex 10 is not ten
    };
    for (const auto& c : cases) {
        // The check below compares the whole list of sends with a single call, so the previous
        // row's call has to be gone.
        kernel->clearCalls();
        EXPECT_EQ(client->SendLoudSpeaker(1, "", c.text), 1) << c.text;
        settle();
        EXPECT_EQ(withPrefix(kernel->calls(), "SendLoudSpeaker"),
            std::vector<std::string>{std::string("SendLoudSpeaker 1 content=") + c.text + " control=" + c.control})
            << c.text;
    }
}

// SendChatID answers 5 in every row, even for an illegal word or with public chat off, because
// these checks run later in the queued operation. What tells the rows apart is therefore what the
// kernel was asked and what the screen heard.
TEST_F(RoomSendTest, SendOperationOutcomes)
{
    auto room = user->currentRoomItem();
    auto hidden = std::make_shared<VMUserItem>();
    hidden->ID = 77;
    // A hidden target turns an ordinary line private: the rows send to 77 with chat type 0 and
    // expect the kernel to get type 2.
    hidden->isHermitState = true;
    room->addUserItem(hidden);
    struct Case {
        const char* why;
        int64_t target;
        int32_t chatType;
        std::string text;
        bool publicChat;
        std::vector<std::string> sends;     // the kernel's SendChat lines (prefix up to the target)
        std::vector<std::string> heard;     // what the screen hears (prefixes)
        int32_t kernelAnswer = 1;           // SendChat's answer; -1: no room connection
        bool lostOnTheWay = false;          // taken, then its connection ends before the server has it
    };
    // For target 99, who is not in the room, the line is still handed to the kernel, and result 3
    // wins over 1001 when the connection is missing or lost as well.
    const Case cases[] = {
        {"illegal word: only the notice, no result", 0, 0, "赌博", true, {}, {"OnPublicChatNotify notice 1004"}},
        {"public chat off: result 5, nothing sent", 0, 0, "hi", false, {}, {"OnSendChatResult 5"}},
        {"private target not in the room: sent, not shown, result 3", 99, 2, "psst", true, {"SendChat 2 99"},
            {"OnSendChatResult 3"}},
        {"hidden target: sent privately", 77, 0, "hey", true, {"SendChat 2 77"},
            {"OnPrivateChatNotify kind 2", "OnSendChatResult -1"}},
        {"danmaku keeps its kind", 0, 16, "fly", true, {"SendChat 16 0"}, {"OnPublicChatNotify kind 16", "OnSendChatResult -1"}},
        {"no room connection: a public line is not shown, result 1001", 0, 0, "lost", true, {"SendChat 0 0"},
            {"OnSendChatResult 1001"}, -1},
        {"no room connection: a private line is not shown, result 1001", 77, 0, "lost", true, {"SendChat 2 77"},
            {"OnSendChatResult 1001"}, -1},
        {"no room connection: a private line to a user not in the room answers that he is not here", 99, 2, "psst",
            true, {"SendChat 2 99"}, {"OnSendChatResult 3"}, -1},
        {"lost on the way: a public line is not shown, result 1001", 0, 0, "gone", true, {"SendChat 0 0"},
            {"OnSendChatResult 1001"}, 1, true},
        {"lost on the way: a private line is not shown, result 1001", 77, 0, "gone", true, {"SendChat 2 77"},
            {"OnSendChatResult 1001"}, 1, true},
        {"lost on the way: a private line to a user not in the room answers that he is not here", 99, 2, "psst",
            true, {"SendChat 2 99"}, {"OnSendChatResult 3"}, 1, true},
    };
    const auto& results = screen;
    for (const auto& c : cases) {
        kernel->clearCalls();
        kernel->sendChatAnswer = c.kernelAnswer;
        // A line lost on the way must first be taken and left unacknowledged, so the kernel holds
        // it until the test settles it as failed.
        kernel->acknowledgeChatAtOnce = !c.lostOnTheWay;
        room->allowPublicChat = c.publicChat;
        // The screen keeps the texts of earlier rows, so only those past this index belong to the
        // current one.
        const size_t before = results->texts().size();
        const size_t filed = room->publicMessageListCopy().size();
        ASSERT_EQ(client->SendChatID(c.target, c.text, c.chatType), 5) << c.why;
        settle();
        // While held, the line has neither succeeded nor failed. Settling it with false reports
        // the loss, and the second settle() lets the client react before the screen is read.
        if (c.lostOnTheWay) {
            EXPECT_EQ(kernel->heldChatCount(), 1u) << c.why << ": not waiting for the server";
            kernel->settleHeldChats(false);
            settle();
        }
        std::vector<std::string> sends;
        // Cuts each call before its mood, so "SendChat 2 77 mood=..." becomes "SendChat 2 77" and
        // the rows need not repeat the mood, control and content.
        for (const auto& s : withPrefix(kernel->calls(), "SendChat"))
            sends.push_back(s.substr(0, s.find(" mood=")));
        EXPECT_EQ(sends, c.sends) << c.why;
        const auto texts = results->texts();
        std::vector<std::string> heard(texts.begin() + static_cast<long>(before), texts.end());
        // Must stop the test on a mismatch, since the loop below indexes c.heard by the positions
        // of heard.
        ASSERT_EQ(heard.size(), c.heard.size()) << c.why;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        for (size_t i = 0; i < heard.size(); ++i)
            EXPECT_EQ(heard[i].rfind(c.heard[i], 0), 0u) << c.why << ": " << heard[i];
        // A line that never reached the server must not stay in the room's message list either, or
        // it would look said although the screen never showed it.
        if (c.kernelAnswer <= 0 || c.lostOnTheWay) {
            EXPECT_EQ(room->publicMessageListCopy().size(), filed) << c.why << ": filed in the room as said";
        }
    }
}

TEST_F(RoomSendTest, LinesAreShownOnlyOnceTheServerHasThemInTheOrderSaid)
{
    auto room = user->currentRoomItem();
    room->allowPublicChat = true;
    // Keeps every line waiting for the server until settleHeldChats() below, so that sending and
    // showing can be observed apart.
    kernel->acknowledgeChatAtOnce = false;
    const size_t filed = room->publicMessageListCopy().size();
    ASSERT_EQ(client->SendChatID(0, "first", 0), 5);
    ASSERT_EQ(client->SendChatID(0, "second", 0), 5);
    settle();
    EXPECT_EQ(withPrefix(kernel->calls(), "SendChat").size(), 2u) << "both lines went out at once";
    EXPECT_EQ(kernel->heldChatCount(), 2u) << "the lines were not waiting for the server";
    EXPECT_EQ(heardSince(), std::vector<std::string>{}) << "shown as said before the server had them";
    EXPECT_EQ(room->publicMessageListCopy().size(), filed);

    // A line said meanwhile is not held up behind them: it goes out too.
    ASSERT_EQ(client->SendChatID(0, "third", 0), 5);
    settle();
    EXPECT_EQ(kernel->heldChatCount(), 3u);

    // Confirms all three held lines together. Each echo must still be followed directly by its own
    // result, in the order said, rather than three echoes and then three results.
    kernel->settleHeldChats(true);
    settle();
    EXPECT_EQ(heardSince(), (std::vector<std::string>{"OnPublicChatNotify kind 0 first", "OnSendChatResult -1",
                                "OnPublicChatNotify kind 0 second", "OnSendChatResult -1",
                                "OnPublicChatNotify kind 0 third", "OnSendChatResult -1"}));
    EXPECT_EQ(room->publicMessageListCopy().size(), filed + 3);
}

// Here the sender is the hidden one and the target is visible, yet the line said with type 0 still
// leaves as type 2.
TEST_F(RoomSendTest, HiddenUsersPublicLineGoesOutPrivately)
{
    user->isHermitState = true;
    auto room = user->currentRoomItem();
    auto friendUser = std::make_shared<VMUserItem>();
    friendUser->ID = 55;
    room->addUserItem(friendUser);
    ASSERT_EQ(client->SendChatID(55, "hi", 0), 5);
    settle();
    // The total is checked besides the private call, so a public copy sent alongside it would fail
    // the test.
    ASSERT_EQ(kernel->count("SendChat"), 1u);
    EXPECT_EQ(kernel->count("SendChat 2 55"), 1u);
}

// The accepted flower at 0 s closes the gate. The attempt at 4.9 s gets 4 and does not restart the
// wait, since the one at 5.0 s is accepted.
TEST_F(RoomSendTest, FlowerGateClosesForFiveSeconds)
{
    EXPECT_EQ(client->SendFlowerWithToID(9, 3), 1);
    EXPECT_EQ(kernel->count("SendFlower 9 3"), 1u);
    advance(4900ms);
    EXPECT_EQ(client->SendFlowerWithToID(9, 4), 4) << "4.9 s later the gate is still closed";
    advance(100ms);
    EXPECT_EQ(client->SendFlowerWithToID(9, 5), 1) << "5.0 s later it is open again";
    EXPECT_EQ(kernel->count("SendFlower"), 2u);
    pump();
    pump();
    // One local line for each accepted flower; the refused one in between shows nothing.
    EXPECT_EQ(screen->count("OnPublicChatNotify kind 6"), 2u) << "the local flower lines";
}

// The room is lost right after a flower: leaving withdraws the gate's
// reopening, and the reconnected room opens it again.
TEST_F(RoomSendTest, FlowerGateIsOpenAgainAfterAReconnection)
{
    EXPECT_EQ(client->SendFlowerWithToID(9, 3), 1);
    // Once the room has been entered, a failed login counts as losing the room and starts a
    // reconnection.
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginFailed(2, "gone"); });
    pump();
    // This is as long as the gate's own wait, yet the next flower still gets 4: after the room is
    // lost, time alone does not reopen the gate.
    advance(5000ms);
    ASSERT_EQ(kernel->count("LoginRoom"), 1u) << "the reconnection's login";
    EXPECT_EQ(client->SendFlowerWithToID(9, 4), 4) << "not in the room yet";
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginSucc(8, 3, 0, "", "", ""); });
    pump();
    ASSERT_TRUE(client->isSuc());
    EXPECT_EQ(client->SendFlowerWithToID(9, 5), 1);
    EXPECT_EQ(kernel->count("SendFlower 9 5"), 1u);
}

// Each row breaks a single condition and leaves the others in order, so its code can come from
// that condition only. No row is accepted, which matters because an accepted flower would close
// the gate for the rows after it.
TEST_F(RoomSendTest, FlowerRefusals)
{
    auto room = user->currentRoomItem();
    struct Case {
        const char* why;
        int32_t network;
        bool guest, roomFlowers, hidden, mayFlower;
        int32_t code;
    };
    const Case cases[] = {
        {"no network", 0, false, true, false, true, 1001},
        {"guest", 1, true, true, false, true, 1003},
        {"flowers off", 1, false, false, false, true, 2},
        {"hidden", 1, false, true, true, true, 1004},
        {"not allowed", 1, false, true, false, false, 3},
    };
    for (const auto& c : cases) {
        network = c.network;
        user->isGuest = c.guest;
        room->allowFlowers = c.roomFlowers;
        user->isHermitState = c.hidden;
        user->allowSendFlower = c.mayFlower;
        EXPECT_EQ(client->SendFlowerWithToID(9, 1), c.code) << c.why;
    }
    EXPECT_EQ(kernel->count("SendFlower"), 0u);
}

// Bob hides and shows himself in a burst, changed on the main thread, while
// the chat queue makes alice's private lines to him from his item, and her
// own hidden state changes too: every line still goes out privately to him.
TEST_F(RoomSendTest, PrivateLinesToAUserWhoseHiddenStateChangesMeanwhileAllGoOutToHim)
{
    auto room = user->currentRoomItem();
    auto bob = std::make_shared<VMUserItem>();
    bob->ID = 77;
    room->addUserItem(bob);
    user->power = 6;  // may hide herself
    // Being even, the count ends on i = 199, which leaves both users visible again.
    constexpr int kChanges = 200;
    // Each change reaches the main thread from the kernel's and runs there
    // while the chat queue makes the line just said.
    for (int i = 0; i < kChanges; ++i) {
        // Only hands the change over; it takes effect on the main thread in pump() below, after
        // the line has been queued, so the two can overlap.
        fire([hidden = i % 2 == 0](FakeRoomKernel::Sinks& s) { s.base->OnUserHermitStateChanged(77, hidden); });
        ASSERT_EQ(client->SendChatID(77, "psst", 2), 5);
        client->changeHermitState(i % 2 == 0);
        pump();
    }
    settle();
    const auto sends = withPrefix(kernel->calls(), "SendChat");
    ASSERT_EQ(sends.size(), size_t(kChanges));
    // The space after 77 keeps a longer ID such as 770 from passing.
    for (const auto& send : sends)
        EXPECT_EQ(send.rfind("SendChat 2 77 ", 0), 0u) << send;
}

TEST_F(RoomSendTest, MicApplicationAgainstTheQueueLength)
{
    auto room = user->currentRoomItem();
    const auto fillQueue = [&](size_t n) {
        // The list is shared with the client, so it is refilled under its own lock.
        std::lock_guard lock(room->micOrderListLock);
        room->micOrderList.clear();
        for (size_t i = 0; i < n; ++i)
            room->micOrderList.push_back(std::make_shared<VMUserItem>());
    };
    // The limit lies between these two sizes: 61 waiting users give 11, while 60 still let the
    // application through with -1.
    fillQueue(61);
    EXPECT_EQ(client->applyMic(), 11);
    fillQueue(60);
    EXPECT_EQ(client->applyMic(), -1);
    EXPECT_EQ(kernel->count("ApplyMic"), 1u);
    // The answer stays -1 for someone already on a mic, so only the unchanged kernel count shows
    // that no application was sent.
    client->setIsOnMic(true);
    EXPECT_EQ(client->applyMic(), -1);
    EXPECT_EQ(kernel->count("ApplyMic"), 1u) << "already on a mic: nothing sent";
}

// Two tests meet here: whether the caller's power covers the type (1 if not) and whether the
// target ranks below the caller (2 if not). A power of 254 does not open every type, as 16 and 30
// show.
TEST_F(RoomSendTest, ManagementPowerTable)
{
    struct Case {
        const char* why;
        int32_t myPower;
        int32_t targetPower;
        int32_t type;
        int32_t code;
    };
    const Case cases[] = {
        {"a manager of 35 may mute", 35, 0, 12, -1},
        {"and unmute", 35, 0, 13, -1},
        {"but not kick", 35, 0, 14, 1},
        {"below 30 not even mute", 29, 0, 12, 1},
        {"40 may kick", 40, 0, 14, -1},
        {"not a peer or above", 40, 40, 14, 2},
        {"254 is refused type 16", 254, 0, 16, 1},
        {"254 is refused type 30", 254, 0, 30, 1},
        {"254 may use type 14", 254, 0, 14, -1},
    };
    auto target = std::make_shared<VMUserItem>();
    target->ID = 9;
    for (const auto& c : cases) {
        user->power = c.myPower;
        target->power = c.targetPower;
        EXPECT_EQ(client->manageUserWithUserID(target, c.type, 0, "r"), c.code) << c.why;
    }
    // The user's power trivially equals his own, which would read as a peer and give 2; the 3
    // shows that the test for oneself comes first. The live call reports the same case as 2, so
    // the codes of the two calls must not be mixed.
    EXPECT_EQ(client->manageUserWithUserID(user, 14, 0, "r"), 3) << "oneself";
    EXPECT_EQ(client->liveZovuManageUserWithUserID(user->ID, 14, 0, "r"), 2) << "oneself, live";
    // The last row left 254 against 0, which type 14 accepts, so 1001 can only come from the
    // missing network.
    network = 0;
    EXPECT_EQ(client->manageUserWithUserID(target, 14, 0, "r"), 1001);
}

TEST_F(RoomSendTest, LinesSentFromOneThreadReachTheKernelInOrder)
{
    constexpr int kLines = 1000;
    std::thread sender([&] {
        for (int i = 0; i < kLines; ++i)
            client->SendChatID(0, "line " + std::to_string(i), 0);
    });
    // The join comes before the wait on the queue: until the thread has ended, lines may still be
    // added, and the queue could be found empty too early.
    sender.join();
    client->chatQueue().waitUntilAllOperationsAreFinished();
    const auto sends = withPrefix(kernel->calls(), "SendChat");
    ASSERT_EQ(sends.size(), size_t(kLines));
    // The whole content, so that "line 1" is not found inside "line 10".
    for (int i = 0; i < kLines; ++i)
        ASSERT_TRUE(sends[size_t(i)].ends_with(" content=line " + std::to_string(i))) << i << ": " << sends[size_t(i)];
}

TEST_F(RoomSendTest, ReceivedLinesReachTheScreenInOrder)
{
    constexpr int kLines = 1000;
    // Each text is a temporary that dies at the end of its statement, so the client has to copy it
    // before the callback returns.
    kernel->fire([](FakeRoomKernel::Sinks& s) {
        for (int i = 0; i < kLines; ++i)
            s.base->OnChatMessage(0, 7, 0, "", "", ("line " + std::to_string(i)).c_str());
    });
    ASSERT_TRUE(kernel->waitIdle());
    // An idle kernel has only handed the lines over; the screen hears them later and needs a wait
    // of its own.
    ASSERT_TRUE(screen->waitFor("OnPublicChatNotify kind 0", kLines));
    std::vector<std::string> lines;
    for (const auto& t : heardSince())
        if (t.rfind("OnPublicChatNotify kind 0", 0) == 0)
            lines.push_back(t);
    ASSERT_EQ(lines.size(), size_t(kLines));
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(lines[size_t(i)], "OnPublicChatNotify kind 0 line " + std::to_string(i)) << i;
}
