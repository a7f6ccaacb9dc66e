// Mics, speakers and the mic queue through the real sinks, with a media link
// that records what reaches the mic media service and plays its flags.
#include "RoomTestSupport.h"

#include "RoomKernel/interface/RKNSinkStructs.h"
#include "foundation/QNCommon.h"
#include "model/VMAvsAudioInfoItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMPublicNoticeMessageItem.h"
#include "model/VMUserItem.h"
#include "platform/UserDefaults.h"
#include "platform/UserSession.h"
#include "support/LogCapture.h"

#include <functional>

using namespace room_test;
using namespace std::chrono_literals;

namespace {

// Stands in for the media link: each call the room makes is written down as a line of text, and
// the two questions about the speaker are answered from plain fields a test sets. Calls come in on
// the kernel thread and are read on the test's thread, so the list is touched only under the
// mutex.
class MicLink : public MediaRoomLink {
public:
    // The mic the link says is being spoken on. A test sets it by hand after the speaker list has
    // put the user there, since startSpeaker here only notes the call and does not fill it.
    std::shared_ptr<VMMicInfoItem> speaking;
    bool mine = false;
    // Runs on the kernel thread as a mic is made (what happens meanwhile on
    // the main thread).
    std::function<void()> whileMaking;

    bool isMine() const override { return mine; }
    bool isFangjian() const override { return false; }
    std::shared_ptr<VMMicInfoItem> speakerMicInfoItem() const override { return speaking; }
    void createAvsMicWithNumber(int32_t i) override
    {
        // Noted before the hook runs, so a test can tell that the mic was reached even when the
        // hook ends the session. The lock is already released again, so the hook may itself use
        // the link.
        add("create " + std::to_string(i));
        if (whileMaking)
            whileMaking();
    }
    void closeAvsMicWithIndex(int32_t i) override { add("close " + std::to_string(i)); }
    // Calls are looked up by the start of their text, so "close" would also find the "closeNum"
    // lines; the longer word keeps the two apart when asked for in full.
    void closeAvsMicWithIndexNum(int32_t i) override { add("closeNum " + std::to_string(i)); }
    void openAvsMicWithIndexNum(int32_t i) override { add("openNum " + std::to_string(i)); }
    void startSpeaker(const std::shared_ptr<VMMicInfoItem>& mic) override
    {
        // A null mic is written as -1, which keeps it apart from mic 0, a real index.
        add("startSpeaker " + std::to_string(mic ? mic->micIndex : -1));
    }
    void stopSpeaker() override { add("stopSpeaker"); }
    int32_t SetAvsRtmpPushUrl(const std::string& url) override
    {
        add("push " + url);
        // The same answer for any address: the tests judge only which addresses get this far.
        return 1;
    }
    // This text also starts with "create", so a count taken with that prefix would include it
    // along with the "create 1" lines.
    void createAvsMeaia() override { add("createAvsMeaia"); }
    void addAvsInfoItem(const std::shared_ptr<VMAVSInfoItem>&) override { add("addAvsInfoItem"); }

    void add(std::string text)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(text));
    }
    std::vector<std::string> calls(const std::string& prefix) const
    {
        // The matches are returned as a copy made under the lock, so the caller can compare them
        // while the kernel thread goes on adding.
        std::lock_guard lock(m_mutex);
        return withPrefix(m_calls, prefix);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Adds the mic callbacks to what the recording screen notes. Arguments become part of the text, so
// a test can count one exact outcome, such as "OnApplyMicRs 0".
class MicScreen : public RecordingDelegate {
public:
    // The tests expect the list to arrive as JSON null, dumped as "null": the callback says only
    // that the mics changed, and the mics themselves are read from the room.
    void OnMicList(const nlohmann::json& list) override { add("OnMicList " + list.dump()); }
    void OnMicOrderList() override { add("OnMicOrderList"); }
    void OnSpeakerList() override { add("OnSpeakerList"); }
    void OnBeginSpeak(uint8_t index) override { add("OnBeginSpeak " + std::to_string(index)); }
    void OnApplyMicRs(uint8_t value) override { add("OnApplyMicRs " + std::to_string(value)); }
    void OnStopSpeak() override { add("OnStopSpeak"); }
};

// A mic record whose fields mostly hold different numbers, so that a value copied into the wrong
// field shows up in the checks.
RKN_STRU_QX_CL_CRS_MIC_INFO_JSON micRecord(int16_t index)
{
    RKN_STRU_QX_CL_CRS_MIC_INFO_JSON m{};
    m.sMicIndex = index;
    m.bySupportVideo = 1;
    m.oAudio = {4, 44100, 64, 2, 16};
    m.oVideo = {5, 6, 800, 15};
    m.sMicState = 6;
    m.sTimeLen = 10;
    m.sTimeLen2 = 20;
    // Widened before the shift, as an int cannot be shifted by 35. The result, 34359738368, does
    // not fit in 32 bits, so a narrowed copy on the way would be noticed.
    m.i64ManagerId = int64_t(1) << 35;
    m.i64SpeakTime = int64_t(1) << 33;  // past 32 bits: kept whole
    return m;
}

// Each test logs a user into a room, fires kernel sinks through the helpers below, and then reads
// the outcome from the room, the link, the screen and the fake kernel.
class RoomMicTest : public RoomClientTest {
protected:
    void SetUp() override
    {
        RoomClientTest::SetUp();
        screen = std::make_shared<MicScreen>();
        link = std::make_shared<MicLink>();
        // The link and the screen are in place before the room login, so that whatever the login
        // causes already meets these two.
        MediaRoomLink::setCurrent(link);
        loggedInRoom();
    }

    std::shared_ptr<VMCurrentRoomItem> room() { return user->currentRoomItem(); }

    // Sends one whole mic list, one record per index, and lets the main thread catch up. The
    // indexes go out as given, so a test can send some the room refuses, or none at all.
    void micList(std::vector<int16_t> indexes, int32_t screenType = 9)
    {
        std::vector<RKN_STRU_QX_CL_CRS_MIC_INFO_JSON> records;
        for (auto i : indexes)
            records.push_back(micRecord(i));
        // The sink gets a bare pointer into the vector, which must therefore live until the call
        // has run on the kernel thread. For an empty list the pointer may be null and the count is
        // 0.
        fire([&](FakeRoomKernel::Sinks& s) {
            s.media->OnMicListJson2015(records.data(), uint16_t(records.size()), 0, screenType, 0);
        });
        pump();
    }

    // Sends a speaker list of a single record. Speaker id 0 says that the mic has been emptied;
    // the channel ids 7001 and 7002 differ so that audio and video cannot be mixed up unseen.
    void speaker(int64_t speakerId, uint8_t micIndex, uint8_t audioCodec = 4)
    {
        RKN_STRU_SPEAKER_INFO s{};
        s.i64SpeakerId = speakerId;
        s.byMicIndex = micIndex;
        s.oAudio = {audioCodec, 44100, 64, 2, 16, 7001};
        s.oVideo = {5, 15, 720, 1280, 24, 7002};
        fire([&](FakeRoomKernel::Sinks& sinks) { sinks.media->OnSpeakerList(&s, 1); });
        pump();
    }

    // Speaker and queue records carry only an id, so a user whom a test expects to find on a mic
    // or in the queue is put into the room first.
    void addUser(int64_t id)
    {
        auto u = std::make_shared<VMUserItem>();
        u->ID = id;
        room()->addUserItem(u);
    }

    std::shared_ptr<MicLink> link;
};

TEST_F(RoomMicTest, MicListTable)
{
    struct Case {
        int32_t recordScreenType;
        int32_t mic13ScreenType;
    };
    // Layouts 5, 6 and 9 become 53, 54 and 55 on mic 13, and 0 gives the same 55 as 9.
    const Case cases[] = {{5, 53}, {6, 54}, {9, 55}, {0, 55}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recordScreenType);
        micList({1, 12, 13, 14}, c.recordScreenType);
        const auto mics = room()->micListCopy();
        ASSERT_EQ(mics.size(), 3u) << "index 14 is dropped, and a new list replaces the old";
        EXPECT_EQ(room()->micInfoItemWithMicIndex(13)->screenType, c.mic13ScreenType);
        EXPECT_EQ(room()->micInfoItemWithMicIndex(12)->screenType, 0) << "only mic 13 carries the layout";
        EXPECT_EQ(room()->micInfoItemWithMicIndex(14), nullptr);
    }
    // One callback for each of the four lists, not one for each mic.
    EXPECT_EQ(screen->count("OnMicList null"), 4u);
    auto mic = room()->micInfoItemWithMicIndex(1);
    EXPECT_EQ(mic->deltaSpeakTime, int64_t(1) << 33);
    EXPECT_EQ(mic->managerUserID, int64_t(1) << 35);
    EXPECT_EQ(mic->videoSizeType(), 6);
    // No field of the record holds 720: the width is worked out, not copied from the 800 beside
    // the size type.
    EXPECT_EQ(mic->getMicCifigWidth(), 720);
    EXPECT_EQ(mic->audioBitsPerSec, 64);

    // A shorter list leaves no stale mic behind.
    micList({1});
    EXPECT_EQ(room()->micListCopy().size(), 1u);
    EXPECT_EQ(room()->micInfoItemWithMicIndex(13), nullptr);
    // Each of the four lists makes its three accepted mics anew, even where the indexes repeat,
    // and the short list makes one: 13 in all. The dropped index 14 never gets as far as the link.
    EXPECT_EQ(link->calls("create").size(), 4u * 3 + 1);

    // An index named twice in one list is one mic, the later record's.
    auto later = micRecord(2);
    later.sMicState = 7;
    const RKN_STRU_QX_CL_CRS_MIC_INFO_JSON twice[] = {micRecord(2), later};
    fire([&](FakeRoomKernel::Sinks& s) {
        s.media->OnMicListJson2015(const_cast<RKN_STRU_QX_CL_CRS_MIC_INFO_JSON*>(twice), 2, 0, 9, 0);
    });
    pump();
    ASSERT_EQ(room()->micListCopy().size(), 1u);
    EXPECT_EQ(room()->micInfoItemWithMicIndex(2)->micState, 7);

    // A list of no records empties the room's mics and still tells the screen.
    micList({});
    EXPECT_TRUE(room()->micListCopy().empty());
    EXPECT_EQ(room()->micInfoItemWithMicIndex(2), nullptr);
    // Four lists from the table, the short one, the one with the repeated index and the empty one
    // make seven.
    EXPECT_EQ(screen->count("OnMicList null"), 7u);
}

// The user is put on mic 2 and then replaced there by user 7. Losing the mic must both tell the
// kernel StopSpeak and stop the link's speaker.
TEST_F(RoomMicTest, SpeakerTakingTheUsersMicStopsHisSpeaking)
{
    micList({1, 2});
    addUser(7);
    speaker(user->ID, 2);
    ASSERT_EQ(room()->micInfoItemWithMicIndex(2)->speakerUserItem()->ID, user->ID);
    // From here the link reports the user as speaking on mic 2; the counts checked next are still
    // zero, so the stops seen later come from the second list alone.
    link->speaking = room()->micInfoItemWithMicIndex(2);
    EXPECT_EQ(kernel->count("StopSpeak"), 0u);

    EXPECT_TRUE(link->calls("stopSpeaker").empty());
    speaker(7, 2, 2);
    EXPECT_EQ(kernel->count("StopSpeak"), 1u);
    EXPECT_EQ(link->calls("stopSpeaker").size(), 1u) << "the capture stops with the mic";
    auto on = room()->micInfoItemWithMicIndex(2)->speakerUserItem();
    EXPECT_EQ(on->ID, 7);
    ASSERT_TRUE(on->audioInfoItem);
    EXPECT_EQ(on->audioInfoItem->mbyCodecType, 4) << "codec 2 in the record, AAC all the same";
    EXPECT_EQ(on->audioInfoItem->mulChannelID, 7001u);
    // Each list that names a speaker opens the mic again, the change of speaker included.
    EXPECT_EQ(link->calls("openNum"), (std::vector<std::string>{"openNum 2", "openNum 2"}));
    EXPECT_EQ(screen->count("OnSpeakerList"), 2u);
}

// The speaker list makes the anchor the speaker of an empty first mic while
// other threads read the mics' speakers. Both sides take the room's mic lock
// (a ThreadSanitizer build reports a race otherwise).
TEST_F(RoomMicTest, AnchorOnTheFirstMicIsWrittenUnderTheMicLock)
{
    micList({1, 2});
    std::atomic<bool> stop{false};
    // The room pointer is copied into the thread, so the reader keeps the room alive and does not
    // go through the user for it while the kernel thread works.
    std::thread reader([&, current = room()] {
        while (!stop.load())
            (void)current->isSpeaking(5566);
    });
    RKN_STRU_SPEAKER_INFO empty{};
    empty.byMicIndex = 1;
    // The 200 lists are queued on the kernel directly, without a pump after each, so the writes
    // come close together while the reader spins.
    for (int i = 0; i < 200; ++i)
        kernel->fire([&empty](FakeRoomKernel::Sinks& s) { s.media->OnSpeakerList(&empty, 1); });
    // Waited for before the reader is stopped, so that it reads during all the writes, and before
    // the record the lambdas hold by reference goes away.
    EXPECT_TRUE(kernel->waitIdle());
    stop.store(true);
    reader.join();
    pump();
    // The record named speaker 0, yet mic 1 shows the anchor, 5566. An empty mic 2 shows nobody
    // instead.
    auto anchor = room()->speakerOfMic(1);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->ID, 5566);
    EXPECT_EQ(anchor->micIndex, 1);
}

TEST_F(RoomMicTest, EmptiedMicStopsTheUsersSpeakingAndShowsNobody)
{
    micList({1, 2});
    speaker(user->ID, 2);
    link->speaking = room()->micInfoItemWithMicIndex(2);
    // Speaker id 0 on the mic the user holds: he loses it just as if another had taken it, but the
    // mic is closed, not opened for someone else.
    speaker(0, 2);
    EXPECT_EQ(kernel->count("StopSpeak"), 1u);
    EXPECT_EQ(link->calls("stopSpeaker").size(), 1u) << "the capture stops with the mic";
    EXPECT_EQ(room()->micInfoItemWithMicIndex(2)->speakerUserItem()->ID, 0);
    // The emptied mic still has a speaker item, a placeholder with id 0 whose name says that
    // nobody is on this mic.
    EXPECT_EQ(room()->micInfoItemWithMicIndex(2)->speakerUserItem()->name(), "此麦当前无人");
    EXPECT_EQ(link->calls("closeNum"), std::vector<std::string>{"closeNum 2"});

    // In the user's own room no speaker is taken from the list.
    link->mine = true;
    addUser(8);
    // User 8 is in the room and would be taken as speaker otherwise, so only the link's answer
    // keeps the mic empty.
    speaker(8, 2);
    EXPECT_EQ(room()->micInfoItemWithMicIndex(2)->speakerUserItem()->ID, 0);
}

TEST_F(RoomMicTest, MicQueueChangesOnlyWhenItChanged)
{
    for (int64_t id : {7, 8})
        addUser(id);
    // The ids are taken by value, so the array the sink points into lasts until the lambda
    // returns, after the pump.
    const auto queue = [&](std::vector<int64_t> ids) {
        fire([&](FakeRoomKernel::Sinks& s) { s.media->OnMicOrderList(ids.data(), uint16_t(ids.size())); });
        pump();
    };
    queue({});
    EXPECT_EQ(screen->count("OnMicOrderList"), 0u) << "empty while empty: only logged";
    queue({7, 99, 8});
    EXPECT_EQ(screen->count("OnMicOrderList"), 1u);
    std::vector<int64_t> held;
    for (const auto& u : room()->micOrderListCopy())
        held.push_back(u->ID);
    EXPECT_EQ(held, (std::vector<int64_t>{7, 8})) << "a user not in the room is left out";
    // Compared with the queue as held, {7, 8}, not with the ids last received, {7, 99, 8};
    // otherwise this would count as a change.
    queue({7, 8});
    EXPECT_EQ(screen->count("OnMicOrderList"), 1u) << "the same queue tells nothing";
    // The same two users in another order are a change, as the order is the queue.
    queue({8, 7});
    EXPECT_EQ(screen->count("OnMicOrderList"), 2u);
    queue({});
    EXPECT_EQ(screen->count("OnMicOrderList"), 3u);
    EXPECT_TRUE(room()->micOrderListCopy().empty());
}

TEST_F(RoomMicTest, PushAddressIsUsedOncePerPermissionToSpeak)
{
    micList({1, 2});
    auto& defaults = platform::UserDefaults::standard();
    // The address is kept in the user defaults under a key made from the mic index, so it must be
    // stored for the same mic that the permission names.
    const std::string key = QNCommon::OnLiveZovuGetVideoPushURLWithIndex(2);
    defaults.set(key, std::string("rtmp://media.example/live/2"));
    fire([](FakeRoomKernel::Sinks& s) { s.media->OnBeginSpeak(2); });
    fire([](FakeRoomKernel::Sinks& s) { s.media->OnBeginSpeak(2); });
    pump();
    // The first permission takes the address and leaves an empty string under the key. The second
    // finds nothing to push but starts the speaker all the same.
    EXPECT_EQ(link->calls("push"), std::vector<std::string>{"push rtmp://media.example/live/2"});
    EXPECT_EQ(defaults.stringForKey(key), "");
    EXPECT_EQ(link->calls("startSpeaker"), (std::vector<std::string>{"startSpeaker 2", "startSpeaker 2"}));
    EXPECT_TRUE(client->isOnMic());
    for (const auto& h : screen->heard()) {
        if (h.text.rfind("OnBeginSpeak", 0) == 0) {
            EXPECT_EQ(h.thread, kernel->threadId()) << "the permission is told on the kernel thread";
        }
    }

    // Only rtmp and rtmps reach the engine.
    defaults.set(key, std::string("file:///etc/passwd"));
    // A refused address is cleared like a used one, and the speaker is still started, which makes
    // this the third start counted below.
    fire([](FakeRoomKernel::Sinks& s) { s.media->OnBeginSpeak(2); });
    EXPECT_EQ(link->calls("push").size(), 1u);
    EXPECT_EQ(defaults.stringForKey(key), "");

    // A mic the room does not know changes only the flags.
    client->setIsApplyMic(true);
    fire([](FakeRoomKernel::Sinks& s) { s.media->OnBeginSpeak(9); });
    pump();
    EXPECT_FALSE(client->isApplyMic());
    // Two starts with the first address and one with the refused one; mic 9, which is not in the
    // list {1, 2}, adds none.
    EXPECT_EQ(link->calls("startSpeaker").size(), 3u);
}

// The kernel thread reads a permission to speak of the room it holds while the
// user logs out on the main thread: the record was the last session's when it
// came, and what it hands to the main thread stays that session's, so the
// speaker is never started for the next one.
TEST_F(RoomMicTest, APermissionReadAsTheSessionEndsStartsNoSpeaker)
{
    micList({1, 2});
    const size_t made = link->calls("create").size();
    // Set only after the mic list has made its mics, so that the session ends while the
    // permission's own record is being read and not earlier.
    link->whileMaking = [] { platform::UserSession::end(); };
    fire([](FakeRoomKernel::Sinks& s) { s.media->OnBeginSpeak(2); });
    pump();
    EXPECT_EQ(link->calls("create").size(), made + 1) << "the record was read";
    EXPECT_EQ(link->calls("startSpeaker"), std::vector<std::string>{});
}

// A manager's changes to mics 0 and 3 are fired in one go, so the checks see both the final state
// of the mics and the order of the notices.
TEST_F(RoomMicTest, ManagersMicChangesAndMicRequestAnswers)
{
    micList({0, 3});
    fire([](FakeRoomKernel::Sinks& s) {
        s.media->OnManageMicStateNotify(5566, 3, 2, true);   // video of mic 3: no notice
        s.media->OnManageMicStateNotify(5566, 0, 2, true);   // video of mic 0: the room's video
        s.media->OnManageMicStateNotify(5566, 3, 1, false);  // audio of mic 3 closed
        s.media->OnMicTimeChanged(5566, 3, 15);
        s.media->OnApplyMicRs(0);
    });
    pump();
    pump();
    EXPECT_TRUE(room()->micInfoItemWithMicIndex(3)->getVideoStateOpenState());
    EXPECT_TRUE(room()->openVideo);
    // Closing the audio of mic 3 also takes its speaker away, while the video opened before stays
    // open.
    EXPECT_EQ(room()->micInfoItemWithMicIndex(3)->speakerUserItem()->ID, 0);
    std::vector<std::string> notices;
    for (const auto& t : screen->texts())
        if (t.rfind("OnPublicChatNotify notice", 0) == 0)
            notices.push_back(t);
    // The notices follow the order of the sink calls. Opening the video of mic 0 gives one,
    // closing mic 3 another and the new time a third; the video of mic 3 is missing on purpose.
    EXPECT_EQ(notices, (std::vector<std::string>{"OnPublicChatNotify notice 1003 开启了视频功能!",
                           "OnPublicChatNotify notice 1000 3麦已经被关闭!",
                           "OnPublicChatNotify notice 1002 将3麦的麦时修改为:15分钟。"}));
    EXPECT_FALSE(client->isApplyMic()) << "0 does not mark the request accepted";
    EXPECT_EQ(screen->count("OnApplyMicRs 0"), 1u);
    test_support::LogCapture log;
    fire([](FakeRoomKernel::Sinks& s) { s.media->OnApplyMicRs(3); });
    // A number other than 0, here 3, marks the request accepted and is also the position named in
    // the log line. The flag is read without a pump, so it must be set by the time the sink call
    // is done.
    EXPECT_TRUE(client->isApplyMic());
    EXPECT_TRUE(log.contains("你的上麦请求已经被接受，你现在位置是3")) << log.text();
}

} // namespace
