// The mic media service against an open engine whose mics the room has
// configured: starting to speak and every way it can fail, the rule that
// turns a mic's video on or off, the sweeps over the room's mics, the
// mic-change list and the mic formats it copies, and the media server's
// refusal. What reaches the engine is read from the engine's own log.
#include "MediaTestSupport.h"

#include "ChatRoomVideoP2P/AvsInterface.h"
#include "ChatRoomVideoP2P/CChatRoomVideo.h"
#include "ChatRoomVideoP2P/EngineFormats.h"
#include "QXVideo/EngineLogCapture.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/VMAvsAudioInfoItem.h"
#include "model/VMAvsVideoInfoItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>

using namespace cohost;
using enginetest::kAac;
using enginetest::kX264;

namespace {

const STRU_FORMAT_INFO kNoVideo;

// The room client as the service reaches it: it answers the speaker-info
// send as told and counts the media server's refusals.
struct OpenRoomClient : VMMediaRoomLink {
    std::atomic<int32_t> answer{1};
    std::vector<int32_t> speakerInfos;
    int authFailures = 0;
    int32_t sendSpeakerInfoWithIndex(int32_t micIndex) override
    {
        speakerInfos.push_back(micIndex);
        return answer;
    }
    void avsAuthFailed() override { ++authFailures; }
};

class OpenEngineRoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto& uitily = VMUitily::defaultUitily();
        m_videoSwitch = uitily.getUserSwitchViedoIndex();
        m_audioSwitch = uitily.getUserSwitchAudioIndex();
        m_stopOnWwan = uitily.getStopReceiveVideoWhenWWAN();
        ASSERT_EQ(OpenAvs(), 1);
        ASSERT_EQ(engine().CreateMic(1, kAac, kX264), 1);
        ASSERT_EQ(engine().CreateMic(2, kAac, kX264), 1);
        ASSERT_EQ(engine().CreateMic(3, kAac, kNoVideo), 1);
        service().setRoomLink(&room);
        user = std::make_shared<VMCurrentUserItem>();
        user->ID = 42;
        VMRoomItem roomItem;
        roomItem.ID = 5000;
        user->setUpCurrentRoomItemWithRoomItem(roomItem);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
        // The service's mic table lives as long as the process and keeps
        // what the mic-change list wrote into it; a case writes into
        // placeholders of its own, so that the cases after it, sharing the
        // process, find the table as the service made it.
        for (const auto& mic : service().avsMicInfoList()) {
            m_tableSpeakers.emplace_back(mic, mic->speakerUserItem());
            auto placeholder = std::make_shared<VMUserItem>();
            placeholder->ID = 0;
            placeholder->audioInfoItem = std::make_shared<VMAvsAudioInfoItem>();
            placeholder->videoInfoItem = std::make_shared<VMAvsVideoInfoItem>();
            mic->setSpeakerUserItem(placeholder);
        }
    }
    void TearDown() override
    {
        service().stopSpeaker();
        platform::MainLoop::main().drain();
        StopAvsSpeak();
        CloseAvsLocalVideo();
        CloseAvs();
        service().setIsQueryAvsSuc(false);
        service().setIsGetRoomMicInfo(false);
        service().closeAvsMedia();
        service().setRoomLink(nullptr);
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        auto& uitily = VMUitily::defaultUitily();
        uitily.setUserSwitchViedoIndex(m_videoSwitch);
        uitily.setUserSwitchAudioIndex(m_audioSwitch);
        uitily.setStopReceiveVideoWhenWWAN(m_stopOnWwan);
        uitily.setNetWorkStatusOverride(1);
        uitily.examineNetWorkStatus();
        uitily.setNetWorkStatusOverride(std::nullopt);
        for (const auto& [mic, speaker] : m_tableSpeakers)
            mic->setSpeakerUserItem(speaker);
    }
    static VMMediaWebclientManger& service() { return VMMediaWebclientManger::defaultWebClient(); }
    static CChatRoomVideo& engine() { return CChatRoomVideo::Instance(); }

    // The room's mic list: entry 0 and then one entry per (index, audio, video).
    struct Mic {
        int32_t index;
        bool audio;
        bool video;
    };
    void roomMics(std::initializer_list<Mic> mics)
    {
        auto current = user->currentRoomItem();
        std::lock_guard lock(current->micListLock);
        current->micList.clear();
        for (const Mic& m : mics) {
            auto item = std::make_shared<VMMicInfoItem>(m.index, true, 0, 0, 0, 0, 0);
            item->localAudioOpenState = m.audio;
            item->localVideoOpenState = m.video;
            current->micList.push_back(item);
        }
    }

    // The (mic, state) pairs the engine was asked to suspend or resume, in
    // order, from the lines logged since `from`.
    std::vector<std::pair<int, int>> suspends(const char* media, size_t from = 0) const
    {
        const std::regex entered(std::string("CChatRoomVideo::Suspend") + media + " 进入 麦索引:(\\d+) 状态:(\\d+)");
        const std::regex missing(std::string("CChatRoomVideo::Suspend") + media + " 指定的麦:(\\d+) 不存在");
        std::vector<std::pair<int, int>> out;
        const auto lines = log.lines();
        for (size_t i = from; i < lines.size(); ++i) {
            std::smatch m;
            if (std::regex_search(lines[i], m, entered))
                out.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
            else if (std::regex_search(lines[i], m, missing))
                out.emplace_back(std::stoi(m[1]), -1);
        }
        return out;
    }
    size_t countSince(const std::string& text, size_t from) const
    {
        size_t n = 0;
        const auto lines = log.lines();
        for (size_t i = from; i < lines.size(); ++i)
            n += lines[i].find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    EngineLogCapture log;
    OpenRoomClient room;
    std::shared_ptr<VMCurrentUserItem> user;

private:
    bool m_videoSwitch = false;
    bool m_audioSwitch = false;
    bool m_stopOnWwan = false;
    std::vector<std::pair<std::shared_ptr<VMMicInfoItem>, std::shared_ptr<VMUserItem>>> m_tableSpeakers;
};

using Pairs = std::vector<std::pair<int, int>>;

} // namespace

TEST_F(OpenEngineRoom, BeginSpeakUndoesWhatItStartedAtEachFailure)
{
    const std::string kStop = "CChatRoomVideo::StopSpeak  停止发言 !";
    const std::string kCloseVideo = "CChatRoomVideo::CloseLocalVideo  关闭本地视频 !";
    struct Row {
        const char* why;
        std::function<void()> arrange;
        std::shared_ptr<VMMicInfoItem> mic;
        int32_t roomAnswer;
        bool answer;
        size_t stops;        // StopSpeak calls
        size_t closes;       // CloseLocalVideo calls
        size_t speakerInfos; // sends to the room client
    };
    auto mic = [](int32_t index) { return std::make_shared<VMMicInfoItem>(index, true, 0, 0, 0, 0, 0); };
    const Row rows[] = {
        {"no mic: nothing reaches the engine", {}, nullptr, 1, false, 0, 0, 0},
        {"a mic the room has not configured: the engine refuses to begin", {}, mic(5), 1, false, 1, 0, 0},
        {"no video anywhere in the room: local video fails after the begin",
         [] {
             ASSERT_EQ(engine().CreateMic(1, kAac, kNoVideo), 1);
             ASSERT_EQ(engine().CreateMic(2, kAac, kNoVideo), 1);
         },
         mic(3), 1, false, 1, 1, 0},
        {"the room client cannot send the speaker's formats",
         [] {
             ASSERT_EQ(engine().CreateMic(1, kAac, kX264), 1);
             ASSERT_EQ(engine().CreateMic(2, kAac, kX264), 1);
         },
         mic(2), 0, false, 1, 1, 1},
        {"every step succeeds", {}, mic(2), 1, true, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        if (row.arrange)
            row.arrange();
        room.answer = row.roomAnswer;
        room.speakerInfos.clear();
        const size_t from = log.lines().size();
        EXPECT_EQ(service().beginSpeakWithMicInfoItem(row.mic), row.answer);
        EXPECT_EQ(countSince(kStop, from), row.stops);
        EXPECT_EQ(countSince(kCloseVideo, from), row.closes);
        EXPECT_EQ(room.speakerInfos.size(), row.speakerInfos);
        if (row.answer) {
            // The mic now carries the channels the engine sends on.
            AvsLocalAudioInfo audio;
            AvsLocalVideoInfo video;
            GetAvsLocalAudioInfo(&audio);
            GetAvsLocalVideoInfo(&video);
            EXPECT_EQ(row.mic->audioChannelID, uint32_t(audio.ulChannelID));
            EXPECT_EQ(row.mic->videoChannelID, uint32_t(video.ulChannelID));
            EXPECT_NE(row.mic->audioChannelID, 0u);
            EXPECT_EQ(engine().GetSpeakingMic(), row.mic->micIndex);
            StopAvsSpeak();
            CloseAvsLocalVideo();
        } else {
            EXPECT_EQ(engine().GetSpeakingMic(), -1) << "nothing is left speaking";
        }
    }
}

TEST_F(OpenEngineRoom, StartingToSpeakWithoutAMicIsRefused)
{
    // The engine would accept mic 1: a missing mic must not become mic 1.
    roomMics({{0, true, true}, {2, true, true}});
    EXPECT_FALSE(service().startSpeaker(nullptr));
    EXPECT_FALSE(service().startLiveZovuSpeaker()) << "the room has no mic 1";
    EXPECT_FALSE(service().isStartSpeaker());
    EXPECT_EQ(engine().GetSpeakingMic(), -1);
    EXPECT_TRUE(room.speakerInfos.empty());
}

TEST_F(OpenEngineRoom, AMicsVideoIsOnOnlyWhenTheUserAndTheNetworkAllowIt)
{
    auto& uitily = VMUitily::defaultUitily();
    struct Row {
        bool inList;      // the room's list has the mic
        bool micVideo;    // its local video state
        bool videoSwitch; // the user's video switch
        bool wwan;        // on a cellular network
        bool stopOnWwan;  // the user stops video on cellular
        int state;
    };
    const Row rows[] = {
        {true, true, true, false, false, 1},
        {true, true, true, false, true, 1},   // the cellular setting matters only on cellular
        {true, true, true, true, false, 1},
        {true, true, true, true, true, 0},
        {true, true, false, false, false, 0},
        {true, false, true, false, false, 0},
        {false, true, true, false, false, 0},
    };
    service().setIsQueryAvsSuc(true);
    service().setCurrentRoomID(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.inList << row.micVideo << row.videoSwitch << row.wwan
                                          << row.stopOnWwan);
        if (row.inList)
            roomMics({{0, true, true}, {2, true, row.micVideo}});
        else
            roomMics({{0, true, true}, {1, true, true}});
        uitily.setUserSwitchViedoIndex(row.videoSwitch ? 1 : 0);
        uitily.setStopReceiveVideoWhenWWAN(row.stopOnWwan ? 1 : 0);
        uitily.setNetWorkStatusOverride(row.wwan ? 2 : 1);
        uitily.examineNetWorkStatus();
        const size_t from = log.lines().size();
        service().openVideoMicOfIndex(2);
        EXPECT_EQ(suspends("Video", from), (Pairs{{2, row.state}}));
    }
    // Inside a room the mic is then resumed once more, whatever the rule said;
    // before the speaker list nothing reaches the engine.
    uitily.setUserSwitchViedoIndex(0);
    service().setCurrentRoomID(5000);
    size_t from = log.lines().size();
    service().openVideoMicOfIndex(2);
    EXPECT_EQ(suspends("Video", from), (Pairs{{2, 0}, {2, 1}}));
    from = log.lines().size();
    service().openVideoMicOfIndex(20);
    EXPECT_EQ(suspends("Video", from), (Pairs{{20, -1}})) << "above 13 only the room's resume";
    service().setIsQueryAvsSuc(false);
    from = log.lines().size();
    service().openVideoMicOfIndex(2);
    EXPECT_TRUE(suspends("Video", from).empty());
}

TEST_F(OpenEngineRoom, SweepsOverTheRoomsMicsFollowTheSwitchesAndEachMicsState)
{
    auto& uitily = VMUitily::defaultUitily();
    uitily.setNetWorkStatusOverride(1);
    uitily.examineNetWorkStatus();
    service().setIsQueryAvsSuc(true);
    service().setCurrentRoomID(0);
    uitily.setStopReceiveVideoWhenWWAN(0);
    struct Row {
        const char* why;
        std::initializer_list<Mic> mics;
        bool audioSwitch;
        bool videoSwitch;
        Pairs audio;
        Pairs video;
    };
    const Row rows[] = {
        {"entry 0 is never visited; each mic by its own state",
         {{0, true, true}, {1, true, false}, {2, false, true}},
         true, true, Pairs{{1, 1}, {2, 0}}, Pairs{{1, 0}, {2, 1}}},
        {"switches off close every mic", {{0, true, true}, {1, true, true}, {2, true, true}}, false, false,
         Pairs{{1, 0}, {2, 0}}, Pairs{{1, 0}, {2, 0}}},
        {"one entry: nothing", {{1, true, true}}, true, true, Pairs{}, Pairs{}},
        {"no entries: nothing", {}, true, true, Pairs{}, Pairs{}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        roomMics(row.mics);
        uitily.setUserSwitchAudioIndex(row.audioSwitch ? 1 : 0);
        uitily.setUserSwitchViedoIndex(row.videoSwitch ? 1 : 0);
        size_t from = log.lines().size();
        service().updateAllAudioMic();
        EXPECT_EQ(suspends("Audio", from), row.audio);
        from = log.lines().size();
        service().updateAllVideoMic();
        EXPECT_EQ(suspends("Video", from), row.video);
    }
}

TEST_F(OpenEngineRoom, MicFormatsAreCopiedOnlyOnceTheRoomAndItsChangesAreKnown)
{
    const auto record = service().avsMicInfoList()[2];
    auto video = record->speakerUserItem()->videoInfoItem;
    auto audio = record->speakerUserItem()->audioInfoItem;
    struct Row {
        bool query, roomInfo, changes;
    };
    const Row gates[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const Row& gate : gates) {
        video->mwFrameWidth = 1;
        audio->mlSamplesPerSec = 1;
        service().setIsQueryAvsSuc(gate.query);
        service().setIsGetRoomMicInfo(gate.roomInfo);
        service().setIsMicChangeNotify(gate.changes);
        service().updateAvsMicCifgWithIndex(2);
        EXPECT_EQ(video->mwFrameWidth, 1) << gate.query << gate.roomInfo << gate.changes;
        EXPECT_EQ(audio->mlSamplesPerSec, 1);
    }
    service().setIsQueryAvsSuc(true);
    service().setIsGetRoomMicInfo(true);
    service().setIsMicChangeNotify(true);
    service().updateAvsMicCifgWithIndex(2);
    // The room's x264 at 320 x 240 is no size of the table: the default size.
    EXPECT_EQ(video->mbyCodecType, 7);
    EXPECT_EQ(video->mbyFramePerSecond, 15);
    EXPECT_EQ(video->mwBitCount, 24);
    EXPECT_EQ(video->mwFrameWidth, 432);
    EXPECT_EQ(video->mwFrameHeight, 768);
    EXPECT_EQ(audio->mbyCodecType, 4);
    EXPECT_EQ(audio->mlSamplesPerSec, 44100);
    EXPECT_EQ(audio->mwKBitsPerSec, 64);
    EXPECT_EQ(audio->mbyBitsPerSample, 16);
    EXPECT_EQ(audio->mbyChannels, 2);
    // A mic index outside the table changes nothing and does not crash.
    service().updateAvsMicCifgWithIndex(14);
    service().updateAvsMicCifgWithIndex(-1);
}

TEST_F(OpenEngineRoom, AMicChangeListWaitsForTheSpeakerListThenSetsEachMic)
{
    using Change = VMMediaWebclientManger::MicChange;
    auto& uitily = VMUitily::defaultUitily();
    uitily.setUserSwitchViedoIndex(1);
    uitily.setStopReceiveVideoWhenWWAN(0);
    uitily.setNetWorkStatusOverride(1);
    uitily.examineNetWorkStatus();
    // Whatever an earlier case left pending is taken over and forgotten.
    service().setIsQueryAvsSuc(true);
    service().handleAvsMicNotif({});
    service().closeAvsMedia();
    service().setCurrentRoomID(5000);
    roomMics({{0, true, true}, {1, true, true}, {2, true, true}, {3, true, true}});

    // Mics 1 to 3; mic 2 keeps the channels it has.
    const auto table = service().avsMicInfoList();
    table[2]->speakerUserItem()->audioInfoItem->mulChannelID = 2201;
    table[2]->speakerUserItem()->videoInfoItem->mulChannelID = 2202;
    const std::vector<Change> changes = {{7001, 1101, 1102}, {7002, 2201, 2202}, {7003, 3301, 3302}};

    // Before the speaker list the list is kept, and nothing is set.
    service().setIsQueryAvsSuc(false);
    size_t from = log.lines().size();
    service().handleAvsMicNotif(changes);
    EXPECT_FALSE(service().isMicChangeNotify());
    EXPECT_NE(table[1]->speakerUserItem()->ID, 7001);
    EXPECT_TRUE(suspends("Video", from).empty());

    // With the speaker list the pending list is taken over: each mic gets its
    // speaker and channels; the room's configuration is not known yet, so no
    // mic's video is touched.
    service().setIsQueryAvsSuc(true);
    from = log.lines().size();
    service().handleAvsMicNotif(changes);
    EXPECT_TRUE(service().isMicChangeNotify());
    EXPECT_EQ(table[1]->speakerUserItem()->ID, 7001);
    EXPECT_EQ(table[1]->speakerUserItem()->audioInfoItem->mulChannelID, 1101u);
    EXPECT_EQ(table[1]->speakerUserItem()->videoInfoItem->mulChannelID, 1102u);
    EXPECT_EQ(table[3]->speakerUserItem()->videoInfoItem->mulChannelID, 3302u);
    EXPECT_TRUE(suspends("Video", from).empty());

    // Once the configuration is known, a changed mic gets its formats; the
    // user's own mic (1) is opened and the others closed, while a mic whose
    // channels did not change is left alone.
    service().setIsGetRoomMicInfo(true);
    const std::vector<Change> next = {{7001, 1111, 1112}, {7002, 2201, 2202}, {7003, 3311, 3312}};
    from = log.lines().size();
    service().handleAvsMicNotif(next);
    EXPECT_EQ(suspends("Video", from), (Pairs{{1, 1}, {1, 1}, {3, 0}, {3, 0}}));
    EXPECT_EQ(table[1]->speakerUserItem()->videoInfoItem->mbyCodecType, 7) << "formats of mic 1 copied";
    EXPECT_EQ(table[3]->speakerUserItem()->audioInfoItem->mbyChannels, 2) << "formats of mic 3 copied";

    // A list shorter than the table leaves the mics it does not describe.
    from = log.lines().size();
    service().handleAvsMicNotif({{7001, 1121, 1122}});
    EXPECT_EQ(suspends("Video", from), (Pairs{{1, 1}, {1, 1}}));
    EXPECT_EQ(table[3]->speakerUserItem()->videoInfoItem->mulChannelID, 3312u);
}

TEST_F(OpenEngineRoom, TheMediaServersRefusalReachesTheRoomClientTwoSecondsLater)
{
    auto& loop = platform::MainLoop::main();
    loop.useVirtualClock(true);
    service().checkAvsAuthRes();
    loop.advance(std::chrono::milliseconds(1999));
    EXPECT_EQ(room.authFailures, 0);
    loop.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(room.authFailures, 1);
    loop.advance(std::chrono::milliseconds(5000));
    EXPECT_EQ(room.authFailures, 1) << "once per check";
    loop.useVirtualClock(false);
}
