// Binding to the kernel, entering and leaving rooms, the login results and
// the reconnection, against a fake kernel that fires its sinks from a thread
// of its own.
#include "RoomTestSupport.h"

#include "foundation/VMWebClientManager.h"
#include "foundation/VMWebClientDelegate.h"
#include "model/VMRecentItem.h"
#include "model/VMRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/IdleTimer.h"
#include "platform/MainLoop.h"
#include "room_service/CRoomProcess.h"
#include "support/LogCapture.h"
#include "peers/HttpPeer.h"

using namespace std::chrono_literals;
using room_test::RoomClientTest;
using room_test::withPrefix;

TEST_F(RoomClientTest, BindsToTheKernelOnceAndInitialisesIt)
{
    // Binding twice is harmless: the second call finds the kernel already bound and sends it
    // nothing.
    client->createRoomObject();
    client->createRoomObject();  // the account service's call after the launch one
    const auto calls = kernel->calls();
    // An exact size of 2 shows that the second call left no trace. The check is fatal because the
    // next two lines index the vector.
    ASSERT_EQ(calls.size(), 2u);
    // Comparing by position pins the order as well as the content: the process object is handed
    // over before Init.
    EXPECT_EQ(calls[0], "SetProcess");
    EXPECT_EQ(calls[1], "Init 2.45.390 0 160");
}

TEST_F(RoomClientTest, UserInfoBeforeTheBindingDoesNothing)
{
    // A call made before the binding is dropped, not kept for later. If it were queued, the count
    // at the end would be 2 instead of 1.
    client->setUserInfo();
    EXPECT_TRUE(kernel->calls().empty());
    client->createRoomObject();
    client->setUserInfo();
    EXPECT_EQ(kernel->count("SetUserInfo 1001 alice"), 1u);
}

TEST_F(RoomClientTest, ProcessObjectHandsOutItsFourSinksOnly)
{
    auto& process = CRoomProcess::instance();
    for (int32_t id : {100, 200, 300, 400}) {
        void* p = nullptr;
        EXPECT_TRUE(process.GetInterface(id, &p)) << id;
        EXPECT_NE(p, nullptr) << id;
    }
    // The pointer starts out non-null on purpose. Only then does the null check below show that
    // GetInterface() itself clears the output for an id it does not know.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_FALSE(process.GetInterface(500, &p));
    EXPECT_EQ(p, nullptr);
}

TEST_F(RoomClientTest, ModifyUserInfoSendsOnlyTypesZeroAndOne)
{
    EXPECT_FALSE(client->modifyUserInfoWithType(1, "bob")) << "unbound";
    client->createRoomObject();
    // True does not mean that something was sent: once bound, type 2 is accepted, yet the kernel
    // records no call for it.
    EXPECT_TRUE(client->modifyUserInfoWithType(2, "x"));
    EXPECT_EQ(kernel->count("ModifyUserInfo"), 0u);
    // The type number travels in the count field, so type 1 is sent with count=1 and one entry,
    // and type 0 with count=0.
    EXPECT_TRUE(client->modifyUserInfoWithType(1, "bob"));
    EXPECT_EQ(kernel->count("ModifyUserInfo count=1 type=1 value=bob"), 1u);
    EXPECT_TRUE(client->modifyUserInfoWithType(0, "7"));
    EXPECT_EQ(kernel->count("ModifyUserInfo count=0"), 1u) << "the type stands in the count";
}

TEST_F(RoomClientTest, SixteenDigitsAreFoundButNoLineIsEverWrong)
{
    // The run of sixteen digits is found in the middle of other text, while fifteen digits fall
    // one short.
    EXPECT_TRUE(client->isExistChar("call me 1234567890123456 now"));
    EXPECT_FALSE(client->isExistChar("123456789012345"));
    EXPECT_FALSE(client->isHasWrongInfo("1234567890123456"));
}

TEST_F(RoomClientTest, ServerChoiceFollowsTheCarrier)
{
    // Two entries share isp 5, so that carrier 5 can tell "first match" (b) from "last match" (c).
    const nlohmann::json servers = nlohmann::json::array({
        {{"ip", "a"}, {"port", 1}, {"isp", 4}},
        {{"ip", "b"}, {"port", 2}, {"isp", 5}},
        {{"ip", "c"}, {"port", 3}, {"isp", 5}},
    });
    struct Case {
        int32_t carrier;
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {4, "a", "the first entry matches"},
        {5, "b", "the second matches: the first match wins over the third"},
        {9, "a", "no match: the first entry"},
        {0, "a", "no carrier known yet: the first entry"},
    };
    for (const auto& c : cases) {
        // The carrier is state of the shared web client and not an argument, so it has to be set
        // before each choice.
        VMWebClientManager::defaultWebClient().setNetworkType(c.carrier);
        EXPECT_EQ(client->getOptimalIPInfo(servers)["ip"], c.expected) << c.why;
    }
    // Falling back to the first entry needs an entry: a null value and an empty array both give
    // null back instead of an error.
    EXPECT_TRUE(client->getOptimalIPInfo(nullptr).is_null());
    EXPECT_TRUE(client->getOptimalIPInfo(nlohmann::json::array()).is_null());
}

TEST_F(RoomClientTest, LiveEntryBuildsTheAnchorFromTheListEntry)
{
    // The extra keys are merged into a common room entry; the remaining fields are what the anchor
    // must hold after the login.
    struct Case {
        const char* why;
        nlohmann::json extra;
        int64_t id;
        int32_t photo;
        std::string name;
        int32_t acceptLevel;
    };
    // Each row changes one source of the anchor's data. The userInfo values 88 and 9 win over the
    // entry's own 77 and 3. The last row has no phid, so its photo is 0, and its level 6 comes
    // from incomelevle, not from incomebase or income.
    const Case cases[] = {
        {"stype 0: no anchor data, id and photo 0", {{"stype", 0}, {"id", 77}, {"phid", 3}}, 0, 0, "", 0},
        {"plain ids", {{"stype", 1}, {"id", 77}, {"phid", 3}}, 77, 3, "", 0},
        {"userInfo not a dictionary keeps id and phid", {{"stype", 1}, {"id", 77}, {"phid", 3}, {"userInfo", "x"}},
            77, 3, "", 0},
        {"userInfo overrides id, photo and names the anchor",
            {{"stype", 1}, {"id", 77}, {"phid", 3}, {"userInfo", {{"nick_nm", "star"}, {"user_id", 88}, {"photo_num", 9}}}},
            88, 9, "star", 0},
        {"levelInfo read only as a dictionary",
            {{"stype", 1}, {"id", 77}, {"levelInfo", {{"incomebase", 1}, {"income", 500}, {"incomelevle", 6}}}}, 77, 0,
            "", 6},
    };
    client->createRoomObject();
    for (const auto& c : cases) {
        // Without this, the login list compared at the end of the pass would still hold the logins
        // of the earlier rows.
        kernel->clearCalls();
        nlohmann::json room = {{"roomid", 42}, {"ip", nlohmann::json::array({{{"ip", "10.0.0.1"}, {"port", 6119}}})}};
        room.update(c.extra);
        ASSERT_TRUE(client->liveZovuUserLoginRoom(room)) << c.why;
        auto current = user->currentRoomItem();
        // Fatal checks here and on the anchor, because both pointers are followed right after.
        ASSERT_TRUE(current) << c.why;
        auto anchor = current->anchorUserItem;
        ASSERT_TRUE(anchor) << c.why;
        EXPECT_EQ(anchor->ID, c.id) << c.why;
        EXPECT_EQ(anchor->storedPhoneNum(), c.photo) << c.why;
        EXPECT_EQ(anchor->name(), c.name) << c.why;
        EXPECT_EQ(anchor->acceptGiftLevel, c.acceptLevel) << c.why;
        // This compares pointers: the current interface user is the anchor object itself and not
        // an equal copy.
        EXPECT_EQ(current->currentInterfaceUser, anchor) << c.why;
        // The login carries the anchor's final id. In the row where userInfo overrides it, the
        // kernel must see anchor=88, not the entry's 77.
        EXPECT_EQ(withPrefix(kernel->calls(), "LoginRoom"),
            std::vector<std::string>{"LoginRoom 42 10.0.0.1 6119 pw= anchor=" + std::to_string(c.id)})
            << c.why;
    }
}

TEST_F(RoomClientTest, LiveEntryWithoutNetworkChangesNothing)
{
    // The client is bound first, so the refusal below comes from the missing network and not from
    // a missing kernel.
    client->createRoomObject();
    network = 0;
    EXPECT_FALSE(client->liveZovuUserLoginRoom({{"roomid", 42}}));
    EXPECT_EQ(user->currentRoomItem(), nullptr);
    EXPECT_EQ(kernel->count("LoginRoom"), 0u);
}

TEST_F(RoomClientTest, SuccessTellsTheScreenThenShowsTheGreetingOnTheMainThread)
{
    // The idle timer is shared by the whole process. Starting from false makes the true at the end
    // the work of this entry.
    platform::IdleTimer::setDisabled(false);
    loggedInRoom("welcome here");
    // The greeting is the later of the two events, so waiting for it covers the success too.
    ASSERT_TRUE(screen->waitFor("OnPublicChatNotify"));
    const auto heard = screen->heard();
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0].text, "OnLoginRoomSucc");
    EXPECT_EQ(heard[1].text, "OnPublicChatNotify notice 1000 welcome here");
    // The sink is fired from the kernel's thread. Finding the test's own thread id here shows that
    // both callbacks were moved to the main thread on the way.
    for (const auto& h : heard)
        EXPECT_EQ(h.thread, std::this_thread::get_id()) << h.text << " on the main thread";
    EXPECT_TRUE(platform::IdleTimer::isDisabled()) << "the screen stays on in a room";
    auto current = user->currentRoomItem();
    EXPECT_EQ(current->Roomtoken, 7u);
    EXPECT_EQ(current->salutatory, "welcome here");
    const auto recent = user->recentEnterListCopy();
    ASSERT_FALSE(recent.empty());
    EXPECT_EQ(recent.front()->ID, 42);
    EXPECT_EQ(recent.front()->itemType, 1);
}

TEST_F(RoomClientTest, ASecondSuccessOnlyCancelsTheTimeOutAgain)
{
    loggedInRoom("hi");
    // Whatever the first success has queued runs now, so that the number taken next is a steady
    // base line.
    pump();
    const size_t before = screen->heard().size();
    // This success differs in every visible value. Were it applied, the token would become 9 and
    // the screen would hear a second success and another greeting.
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginSucc(9, 3, 0, "other", "again", ""); });
    // Two passes, so that work queued during the first one would show up as well.
    pump();
    pump();
    EXPECT_EQ(screen->heard().size(), before);
    EXPECT_EQ(user->currentRoomItem()->Roomtoken, 7u);
}

TEST_F(RoomClientTest, AScreenOtherThanTheRoomScreenMakesTheClientLeave)
{
    // The screen still answers the login callback but says that it is not the room screen. That
    // answer makes the client undo the entry: log out, drop the delegate and clear the current
    // room.
    screen->isRoomScreen = false;
    ASSERT_TRUE(enterLiveRoom());
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginSucc(7, 3, 0, "", "", ""); });
    pump();
    EXPECT_EQ(screen->count("OnLoginRoomSucc"), 0u);
    EXPECT_FALSE(client->isSuc());
    EXPECT_EQ(kernel->count("Logout 42"), 1u);
    EXPECT_EQ(client->delegate(), nullptr);
    EXPECT_EQ(user->currentRoomItem(), nullptr);
}

TEST_F(RoomClientTest, AScreenThatDoesNotAnswerLeavesTheRoomEntered)
{
    // With both flags false, a missing answer is told apart from a "no": the client does not
    // leave, although the same isRoomScreen value makes it leave when the screen answers.
    screen->answersLoginSucc = false;
    screen->isRoomScreen = false;
    ASSERT_TRUE(enterLiveRoom());
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginSucc(7, 3, 0, "", "", ""); });
    pump();
    EXPECT_EQ(screen->count("OnLoginRoomSucc"), 0u);
    EXPECT_TRUE(client->isSuc());
    EXPECT_EQ(kernel->count("Logout"), 0u);
}

TEST_F(RoomClientTest, ClassicEntryTriesFourTimesThenReportsTheTimeOut)
{
    client->createRoomObject();
    VMRoomItem room;
    room.ID = 77;
    // The room brings its own address, so enterRoom() can send the first login at once, without
    // asking the list service.
    room.ipString = "10.0.0.9";
    room.port = 7000;
    user->setUpCurrentRoomItemWithRoomItem(room);
    client->setDelegate(screen);
    client->enterRoom();
    // Attempts at 0, 5.0, 10.0 and 15.0 s: a 4.0 s time-out, then a retry 1.0 s later.
    const std::pair<int64_t, size_t> schedule[] = {{0, 1}, {4999, 1}, {5000, 2}, {9999, 2}, {10000, 3}, {15000, 4}};
    int64_t now = 0;
    // The schedule holds absolute times while advance() takes a step, hence the subtraction. The
    // pairs 4999/5000 and 9999/10000 sit on both sides of a retry, so a retry that is one
    // millisecond early or late fails.
    for (auto [at, logins] : schedule) {
        advance(std::chrono::milliseconds(at - now));
        now = at;
        EXPECT_EQ(kernel->count("LoginRoom 77 10.0.0.9 7000 pw= anchor=0"), logins) << "at " << at << " ms";
    }
    // The fourth attempt began at 15000 ms and has the same 4000 ms time-out: at 18999 ms nothing
    // is reported yet, at 19000 ms the failure arrives.
    advance(3999ms);
    EXPECT_EQ(screen->count("OnLoginRoomFailed"), 0u);
    advance(1ms);
    EXPECT_EQ(screen->texts().back(), "OnLoginRoomFailed 2 连接服务器超时,请您稍后重新尝试!");
    // Ten seconds are two full rounds of time-out and retry, long enough for a further attempt to
    // show.
    advance(10000ms);
    EXPECT_EQ(kernel->count("LoginRoom"), 4u) << "no fifth attempt";
}

namespace {

// The classic entry asks the list service for the room's address.
class ClassicEntryTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the client bound below comes from it. The list
        // service host must point at the peer before an entry asks for an address.
        RoomClientTest::SetUp();
        VMWebClientManager::defaultWebClient().setListServiceHost(peer.url("/"));
        client->createRoomObject();
    }
    // The peer answers in real time, which the virtual clock does not move. The main loop has to
    // run during the wait, or answers handed to it would not be delivered.
    bool waitOnMain(const std::function<bool()>& pred) { return platform::MainLoop::main().runUntil(pred, 10s); }

    static constexpr const char* kList = "/fcgi-bin/get_listinfo.fcgi";
    peers::HttpPeer peer;
};

} // namespace

TEST_F(ClassicEntryTest, LooksTheAddressUpAndLogsInThere)
{
    // The route has to stand before loginRoom(), which starts the lookup.
    peer.route("GET", kList,
        peers::HttpPeerReply::text("<room_info><addr_info name=\"Karaoke\"><addr>10.0.0.9</addr><port>7000</port>"
                                   "<property>0</property></addr_info></room_info>",
            "text/xml"));
    auto room = std::make_shared<VMRoomItem>();
    room->ID = 77;
    ASSERT_TRUE(client->loginRoom(room));
    client->setDelegate(screen);
    // The room becomes the current one at once, while the address is still being looked up.
    ASSERT_TRUE(user->currentRoomItem());
    EXPECT_EQ(user->currentRoomItem()->ID, 77);
    ASSERT_TRUE(waitOnMain([&] { return kernel->count("LoginRoom") > 0; }));
    EXPECT_EQ(withPrefix(kernel->calls(), "LoginRoom"), std::vector<std::string>{"LoginRoom 77 10.0.0.9 7000 pw= anchor=0"});
    EXPECT_EQ(peer.requests().front().param("room_id"), "77");
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginSucc(7, 3, 0, "", "", ""); });
    pump();
    EXPECT_TRUE(client->isSuc());
    EXPECT_EQ(screen->count("OnLoginRoomSucc"), 1u);
}

TEST_F(ClassicEntryTest, RefusedEntriesChangeNothing)
{
    auto room = std::make_shared<VMRoomItem>();
    room->ID = (int64_t(1) << 32) + 42;  // the server's field is 32 bits: never room 42
    EXPECT_FALSE(client->loginRoom(room));
    network = 0;
    // The id is valid this time, which leaves the missing network as the reason for the refusal.
    room->ID = 77;
    EXPECT_FALSE(client->loginRoom(room));
    EXPECT_EQ(user->currentRoomItem(), nullptr);
    // A request queued by mistake gets its chance to go out before the peer is asked for its
    // count.
    pump();
    EXPECT_EQ(peer.count(kList), 0u);
}

// The room server's room and gift fields are 32 bits: a wider id is refused,
// never cut to another room or gift.
TEST_F(RoomClientTest, IdsBeyondThirtyTwoBitsAreRefusedNeverCut)
{
    client->createRoomObject();
    client->setDelegate(screen);
    // This is 4294967338, whose low 32 bits are 42. Cut to the field's width it would pass for an
    // ordinary id, so the mistake would go unnoticed.
    const int64_t wide = (int64_t(1) << 32) + 42;
    const auto servers = nlohmann::json::array({{{"ip", "10.0.0.1"}, {"port", 6119}, {"isp", 1}}});
    EXPECT_FALSE(client->liveZovuUserLoginRoom({{"roomid", wide}, {"stype", 0}, {"ip", servers}}));
    EXPECT_EQ(user->currentRoomItem(), nullptr);

    // An owner login without a token fails too. With one set, the wide room id is the reason left
    // for this failure.
    user->zorpToken = "token";
    client->liveZovuOwnerLogin(nullptr, {{"roomid", wide}, {"ip", servers}});
    EXPECT_EQ(screen->count("OnLiveZovuOwnerLoginFail"), 1u);
    EXPECT_EQ(user->currentRoomItem(), nullptr);
    EXPECT_EQ(kernel->count("LoginRoom") + kernel->count("LiveZovuOwnerLogin"), 0u);

    // A proper entry into a room comes first, so that the gift id alone decides between the two
    // sends below.
    loggedInRoom();
    // The refused gift is a failed send for the screen (its "send failed"
    // toast), not only a line in the log.
    struct GiftScreen : room_test::RecordingDelegate {
        void OnSendGiftResult(int32_t result) override { add("OnSendGiftResult " + std::to_string(result)); }
    };
    auto giftScreen = std::make_shared<GiftScreen>();
    client->setDelegate(giftScreen);
    client->sendLiveZovuGiftToUser(5566, wide, "Star", 1);
    pump();
    EXPECT_EQ(kernel->count("SendGift"), 0u);
    EXPECT_EQ(giftScreen->count("OnSendGiftResult 14"), 1u);
    // The same gift with an id that fits reaches the kernel. The client itself reports no result
    // for it, so the count of results stays at 1.
    client->sendLiveZovuGiftToUser(5566, 42, "Star", 1);
    pump();
    EXPECT_EQ(kernel->count("SendGift"), 1u);
    EXPECT_EQ(giftScreen->count("OnSendGiftResult"), 1u);
    client->setDelegate(screen);
}

TEST_F(RoomClientTest, ClassicAttemptWithoutNetworkFailsWith1001)
{
    client->createRoomObject();
    VMRoomItem room;
    room.ID = 77;
    user->setUpCurrentRoomItemWithRoomItem(room);
    client->setDelegate(screen);
    network = 0;
    client->enterRoom();
    pump();
    // The whole list is compared, so a second report or any other callback would fail the test
    // too.
    EXPECT_EQ(screen->texts(), std::vector<std::string>{"OnLoginRoomFailed 1001 无法连接网络,请配置您的网络重新尝试!"});
    EXPECT_EQ(kernel->count("LoginRoom"), 0u);
}

TEST_F(RoomClientTest, LockedClassicRoomAsksForItsPassword)
{
    client->createRoomObject();
    VMRoomItem room;
    room.ID = 77;
    room.isLock = true;
    user->setUpCurrentRoomItemWithRoomItem(room);
    client->setDelegate(screen);
    client->enterRoom();
    // There is no pump before this check: the question reaches the screen while enterRoom() is
    // still running.
    EXPECT_EQ(screen->texts(), std::vector<std::string>{"OnNeedInputRoomPassword"});
    client->enterRoomWithPassword("sesame");
    // One login after both calls means that enterRoom() sent none by itself; the locked room waits
    // for the password.
    EXPECT_EQ(kernel->count("LoginRoom 77 "), 1u);
    EXPECT_NE(kernel->calls().back().find("pw=sesame"), std::string::npos);
}

TEST_F(RoomClientTest, FailureInTheRoomReconnectsToTheStoredServerFiveSecondsLater)
{
    loggedInRoom();
    auto current = user->currentRoomItem();
    // A second user is put into the room so that clearing the list has something to remove.
    auto other = std::make_shared<VMUserItem>();
    other->ID = 9;
    current->addUserItem(other);
    kernel->clearCalls();
    // This is the same sink that reports a failed entry. Because the login had already succeeded,
    // the client takes it as a lost connection and plans a new login instead of reporting a failed
    // entry.
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginFailed(2, "gone"); });
    pump();
    EXPECT_EQ(screen->count("OnExceptionInfo 与房间失去连接,稍后重连! 0"), 1u);
    EXPECT_EQ(screen->count("OnLoginRoomFailed"), 0u) << "not reported as a failed entry";
    EXPECT_TRUE(current->userListCopy().empty()) << "the users are cleared at once";
    EXPECT_FALSE(client->isSuc());
    EXPECT_EQ(kernel->count("Logout 42"), 1u);
    // The delay is 5000 ms: nothing at 4999, the login one millisecond later.
    advance(4999ms);
    EXPECT_EQ(kernel->count("LoginRoom"), 0u);
    advance(1ms);
    // Clearing the users does not lose the anchor: its id 5566 is sent again with the stored
    // address.
    EXPECT_EQ(withPrefix(kernel->calls(), "LoginRoom"),
        std::vector<std::string>{"LoginRoom 42 10.0.0.1 6119 pw= anchor=5566"})
        << "the same server and anchor as the first login";
}

TEST_F(RoomClientTest, LoginFailureCodesAndTexts)
{
    struct Case {
        uint8_t code;
        const char* reason;
        const char* expected;
    };
    // Code 3 has a text of its own and ignores the reason, even a null one. The other codes here
    // pass the server's reason on to the screen.
    const Case cases[] = {
        {3, "full", "OnLoginRoomFailed 3 人数已满，无法进入该房间,开通金冠或贵族可以优先进入房间!"},
        {3, nullptr, "OnLoginRoomFailed 3 人数已满，无法进入该房间,开通金冠或贵族可以优先进入房间!"},
        {2, "banned", "OnLoginRoomFailed 2 banned"},
        {1, "\xff\xfe", "OnLoginRoomFailed 1 (nil)"},  // not UTF-8: no reason
    };
    // The entry is started but has not succeeded. In an entered room these failures would start a
    // reconnection and the screen would not hear them as failed entries.
    ASSERT_TRUE(enterLiveRoom());
    for (const auto& c : cases) {
        fire([c](FakeRoomKernel::Sinks& s) { s.base->OnLoginFailed(c.code, c.reason); });
        pump();
        EXPECT_EQ(screen->texts().back(), c.expected);
    }
}

TEST_F(RoomClientTest, LeavingWithoutARoomSendsNoLogout)
{
    client->createRoomObject();
    client->LogOutRoom();
    EXPECT_EQ(kernel->count("Logout"), 0u);
}

TEST_F(RoomClientTest, LeavingLogsOutAndClearsTheRoom)
{
    loggedInRoom();
    // With the entry's calls out of the record, the comparison below shows that leaving sends one
    // Logout and nothing else.
    kernel->clearCalls();
    client->LogOutRoom();
    EXPECT_EQ(kernel->calls(), std::vector<std::string>{"Logout 42"});
    EXPECT_FALSE(client->isSuc());
    EXPECT_EQ(client->delegate(), nullptr);
    EXPECT_EQ(user->currentRoomItem(), nullptr);
    // Entering had disabled the timer; leaving gives the screen its normal sleep back.
    EXPECT_FALSE(platform::IdleTimer::isDisabled());
}

TEST_F(RoomClientTest, StartOfAnEntryKeepsAFullyEnteredRoom)
{
    loggedInRoom();
    kernel->clearCalls();
    // Unlike LogOutRoom(), this call spares a room whose login has succeeded: delegate, current
    // room and kernel session all stay.
    client->LogOutRoomStart();
    EXPECT_TRUE(client->isSuc());
    EXPECT_NE(client->delegate(), nullptr);
    EXPECT_NE(user->currentRoomItem(), nullptr);
    EXPECT_EQ(kernel->count("Logout"), 0u);
}

TEST_F(RoomClientTest, EnteringAnotherRoomLeavesTheFirstSoTheNewSuccessIsComplete)
{
    loggedInRoom();
    kernel->clearCalls();
    const nlohmann::json next = {{"roomid", 43}, {"stype", 0},
        {"ip", nlohmann::json::array({{{"ip", "10.0.0.2"}, {"port", 6120}}})}};
    // The new entry has to leave room 42 first. Otherwise the client would still count as logged
    // in and would treat the next success as a repeated one, which does not reach the screen.
    ASSERT_TRUE(client->liveZovuUserLoginRoom(next));
    EXPECT_EQ(withPrefix(kernel->calls(), "Logout"), std::vector<std::string>{"Logout 42"});
    // Leaving the first room dropped the delegate, so the screen must be set again to hear the
    // second success.
    client->setDelegate(screen);
    const size_t before = screen->count("OnLoginRoomSucc");
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginSucc(8, 3, 0, "", "", ""); });
    pump();
    EXPECT_EQ(screen->count("OnLoginRoomSucc"), before + 1);
    EXPECT_EQ(user->currentRoomItem()->ID, 43);
}

TEST_F(RoomClientTest, OwnerLoginWithoutATokenReportsTheFailure)
{
    client->createRoomObject();
    client->setDelegate(screen);
    auto room = std::make_shared<VMRoomItem>();
    // No token has been set for the user. The login stops before the kernel, and the screen hears
    // the failure within this call, without a pump.
    client->liveZovuOwnerLogin(room, {{"roomid", 50}, {"ip", nlohmann::json::array({{{"ip", "h"}, {"port", 1}}})}});
    EXPECT_EQ(kernel->count("LiveZovuOwnerLogin"), 0u);
    EXPECT_EQ(screen->count("OnLiveZovuOwnerLoginFail 1001 -1"), 1u);
    ASSERT_TRUE(user->currentRoomItem());
    EXPECT_EQ(user->currentRoomItem()->ID, 50) << "the new current room stays";
}

TEST_F(RoomClientTest, OwnerLoginResultAndReadySignalArriveOnTheKernelThread)
{
    client->createRoomObject();
    client->setDelegate(screen);
    user->zorpToken = "tok";
    auto room = std::make_shared<VMRoomItem>();
    room->name = "my room";
    client->liveZovuOwnerLogin(room, {{"roomid", 50}, {"ip", nlohmann::json::array({{{"ip", "h"}, {"port", 1}}})}});
    EXPECT_EQ(withPrefix(kernel->calls(), "LiveZovuOwnerLogin"),
        std::vector<std::string>{"LiveZovuOwnerLogin 50 h 1 pw= token=tok theme=my room"});
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLiveZovuOwnerLogin(1001, 0, 77, ""); });
    // The answer to the login is sent from inside the sink, so it is already recorded when fire()
    // returns, and the client counts as on the microphone before the ready signal comes.
    EXPECT_EQ(kernel->count("LiveZovuOwnerLoginReady"), 1u);
    EXPECT_TRUE(client->isOnMic());
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLiveZovuOwnerLoginReady(0); });
    const auto heard = screen->heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].text, "OnLiveZovuOwnerLoginSucceed 1001");
    EXPECT_EQ(heard[1].text, "avsAndMicReady");
    // These two callbacks skip the main thread, unlike the success of an ordinary entry. A screen
    // that implements them has to expect calls from the kernel's thread.
    for (const auto& h : heard)
        EXPECT_EQ(h.thread, kernel->threadId()) << h.text;
    EXPECT_EQ(user->currentRoomItem()->Roomtoken, 77u);
}

TEST_F(RoomClientTest, PushAddressesReachTheCaptureKitOnlyAsRtmp)
{
    client->createRoomObject();
    struct Case {
        const char* url;
        bool pushed;
    };
    // The scheme is compared without regard to case, so RTMPS passes. Other schemes, an empty
    // address and a null pointer start no push.
    const Case cases[] = {
        {"rtmp://live.example/app/stream", true},
        {"RTMPS://live.example/app/s2", true},
        {"http://live.example/app/s3", false},
        {"file:///etc/passwd", false},
        {"", false},
        {nullptr, false},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        fire([c](FakeRoomKernel::Sinks& s) { s.base->OnLiveZovuGetVideoPushURL(c.url, 0); });
        // The condition also keeps the null address out of the string addition, which would be
        // undefined.
        if (c.pushed)
            expected.push_back(std::string("startLivePush ") + c.url);
    }
    // The full list is compared in order, so each accepted address must arrive once and unchanged,
    // capitals included.
    EXPECT_EQ(withPrefix(media->calls(), "startLivePush"), expected);
}

// Both addresses carry the stream key in their last segment: the log shows
// neither key.
TEST_F(RoomClientTest, PushAndPullAddressesAreLoggedWithoutTheirStreamKeys)
{
    client->createRoomObject();
    // The capture has to exist before the sinks fire, or their lines would be missed.
    test_support::LogCapture log;
    fire([](FakeRoomKernel::Sinks& s) {
        s.base->OnLiveZovuGetVideoPushURL("rtmp://live.example/app/pushkey123?auth=pushsecret", 0);
        const RKN_STRU_PULL_URL pulls[] = {{1, "rtmp://live.example/app/pullkey456?auth=pullsecret"}};
        s.base->OnLiveZovuGetVideoPullURLList(pulls, 1);
    });
    const std::string text = log.text();
    for (const char* secret : {"pushkey123", "pushsecret", "pullkey456", "pullsecret"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    // This also proves that an address was logged at all; without it, an empty log would pass the
    // checks above. The last segment and its query are replaced, while host and path stay
    // readable.
    EXPECT_NE(text.find("rtmp://live.example/app/***"), std::string::npos) << text;
}

TEST_F(RoomClientTest, ConnectionLossTellsTheWebCoreScreenAndStaysInTheRoom)
{
    struct WebScreen : VMWebClientDelegate {
        int tips = 0;
        void OnConnetAbortTip() override { ++tips; }
    };
    auto web = std::make_shared<WebScreen>();
    // The tip goes to the web client's delegate, not to the room's, so a second kind of screen is
    // registered here.
    VMWebClientManager::defaultWebClient().setDelegate(web);
    loggedInRoom();
    kernel->clearCalls();
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnConnetAborted(); });
    pump();
    EXPECT_EQ(web->tips, 1);
    EXPECT_TRUE(client->isSuc());
    EXPECT_TRUE(kernel->calls().empty()) << "no leave, no reconnection";
    // The web client is shared and outlives the test, so the local screen is taken out again.
    VMWebClientManager::defaultWebClient().setDelegate({});
}

TEST_F(RoomClientTest, ADelegateGoneBeforeDeliveryHearsNothing)
{
    ASSERT_TRUE(enterLiveRoom());
    // The failure is fired while the screen still exists. Delivery waits for the pump, and by then
    // the screen is gone.
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnLoginFailed(2, "x"); });
    std::weak_ptr<room_test::RecordingDelegate> weak = screen;
    screen.reset();
    pump();
    // Neither the client nor the queued delivery keeps the screen alive; a strong reference in
    // either would show here.
    EXPECT_TRUE(weak.expired());
    screen = std::make_shared<room_test::RecordingDelegate>();
}

TEST_F(RoomClientTest, VisitorIdentityBecomesTheLoggedInUser)
{
    ASSERT_TRUE(enterLiveRoom());
    fire([](FakeRoomKernel::Sinks& s) { s.base->OnVisitorUserInfo(777, "guest", 4); });
    // Checked without a pump: the new identity is in place by the time fire() returns.
    EXPECT_EQ(user->ID, 777);
    EXPECT_EQ(user->name(), "guest");
    EXPECT_EQ(user->storedPhoneNum(), 4);
}
