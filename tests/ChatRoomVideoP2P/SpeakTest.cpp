// The engine's speaking side through its entry points, with a synthetic mic
// configuration in the slots: one speaking mic at a time, the local video's
// format choice, the send and video states, and the local stream
// information the host reads back.
#include "EngineFormats.h"
#include "QXVideo/EngineLogCapture.h"

#include "ChatRoomVideoP2P/AvsInterface.h"
#include "ChatRoomVideoP2P/CChatRoomVideo.h"
#include "QXVideo/RTPSession/CEndPoint.h"

#include <gtest/gtest.h>

using namespace cohost;
using namespace enginetest;

namespace {

const STRU_FORMAT_INFO kNoVideo;

// An open engine whose mics 1 and 2 send AAC and x264 (mic 3: audio only).
class MicRoom : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(OpenAvs(), 1);
        ASSERT_EQ(engine().CreateMic(1, kAac, kX264), 1);
        ASSERT_EQ(engine().CreateMic(2, kAac, kX264), 1);
        ASSERT_EQ(engine().CreateMic(3, kAac, kNoVideo), 1);
    }
    void TearDown() override { CloseAvs(); }

    static CChatRoomVideo& engine() { return CChatRoomVideo::Instance(); }
    CSendDevice& device() { return engine().GetSendDevice(0); }

    EngineLogCapture log;
};

} // namespace

TEST_F(MicRoom, OneMicSpeaksAtATime)
{
    EXPECT_EQ(BeginAvsSpeak(16), 0);
    EXPECT_TRUE(log.contains("CChatRoomVideo::BeginSpeak 麦：16可能不存在"));
    EXPECT_EQ(BeginAvsSpeak(4), 0);  // an empty slot
    EXPECT_EQ(StopAvsSpeak(), 0);

    ASSERT_EQ(BeginAvsSpeak(1), 1);
    EXPECT_EQ(engine().GetSpeakingMic(), 1);
    EXPECT_TRUE(device().IsSendingAudio());
    EXPECT_TRUE(log.contains("CChatRoomVideo::BeginSpeak 麦：1，发言成功。"));
    EXPECT_EQ(BeginAvsSpeak(2), 0) << "a second mic while mic 1 speaks";
    EXPECT_EQ(BeginAvsSpeak(1), 0) << "the same mic again";
    EXPECT_EQ(log.count("TEST_INTERFACE -- BeginSpeak Failed"), 4u);

    // The host reads the stream it sends: AAC on the device's audio channel.
    AvsLocalAudioInfo audio;
    EXPECT_EQ(GetAvsLocalAudioInfo(&audio), 1);
    EXPECT_EQ(audio.conf.byCodecType, 4);
    EXPECT_EQ(audio.conf.lSamplesPerSec, 44100);
    EXPECT_EQ(audio.conf.byChannels, 2);
    EXPECT_EQ(audio.ulChannelID, device().GetAudioSsrc());
    EXPECT_NE(audio.ulChannelID, 0u);

    ASSERT_EQ(StopAvsSpeak(), 1);
    EXPECT_EQ(engine().GetSpeakingMic(), -1);
    EXPECT_FALSE(device().IsSendingAudio());
    EXPECT_EQ(StopAvsSpeak(), 0);
    EXPECT_EQ(BeginAvsSpeak(2), 1) << "free again after the stop";
}

TEST_F(MicRoom, AFormatTheDeviceCannotSendLeavesNoMicSpeaking)
{
    ASSERT_EQ(engine().CreateMic(5, Format(44100, 16, 2, "mp3", 64), kNoVideo), 1);
    EXPECT_EQ(BeginAvsSpeak(5), 0);
    EXPECT_TRUE(log.contains("CChatRoomVideo::BeginSpeak 麦：5打开麦失败"));
    EXPECT_EQ(engine().GetSpeakingMic(), -1);
    EXPECT_EQ(BeginAvsSpeak(1), 1);
}

TEST_F(MicRoom, LocalVideoTakesTheSpeakingMicsFormatAndItsVideoState)
{
    // Not speaking: the named mic's format, not sent until asked.
    ASSERT_EQ(OpenAvsLocalVideo("camera", 6, 2), 1);
    EXPECT_TRUE(log.contains("CChatRoomVideo::OpenLocalVideo 使用用户指定的麦：2 上的配置信息!"));
    EXPECT_FALSE(device().IsSendingVideo());
    AvsLocalVideoInfo video;
    ASSERT_EQ(GetAvsLocalVideoInfo(&video), 1);
    EXPECT_EQ(video.byCodecType, 7);
    EXPECT_EQ(video.wWidth, 320);
    EXPECT_EQ(video.wHeight, 240);
    EXPECT_EQ(video.byFramePerSecond, 15);
    EXPECT_EQ(video.wBitCount, 24);
    EXPECT_EQ(video.ulChannelID, device().GetVideoSsrc());
    ASSERT_EQ(CloseAvsLocalVideo(), 1);

    // An audio-only mic falls back to mic 1.
    ASSERT_EQ(OpenAvsLocalVideo("camera", 6, 3), 1);
    EXPECT_TRUE(log.contains("CChatRoomVideo::OpenLocalVideo 第一个麦的配置!"));
    ASSERT_EQ(CloseAvsLocalVideo(), 1);

    // Speaking on a mic whose video is on: its format, sent at once.
    ASSERT_EQ(SetAvsMicState(1, 1), 1);
    ASSERT_EQ(BeginAvsSpeak(1), 1);
    ASSERT_EQ(OpenAvsLocalVideo("camera", 6, 2), 1);
    EXPECT_TRUE(log.contains("CChatRoomVideo::OpenLocalVideo 使用发言的麦：1上的配置信息 lbSendVideo:1!"));
    EXPECT_TRUE(device().IsSendingVideo());

    // Turning the speaking mic's video off stops the sending, once.
    ASSERT_EQ(SetAvsMicState(1, 0), 1);
    EXPECT_FALSE(device().IsSendingVideo());
    EXPECT_EQ(SetAvsMicState(1, 0), 1);
    EXPECT_TRUE(log.contains("CMicConfig::SetVideoState 视频发送状态没有变化，新状态 0。"));
    EXPECT_EQ(SetAvsMicState(16, 0), 0);
    EXPECT_TRUE(log.contains("CChatRoomVideo::SetMicVideoState 麦不存在!"));
}

TEST_F(MicRoom, LocalVideoInfoIsRefusedWhileTheSpeakingMicsFormatIsNotTheOneSent)
{
    ASSERT_EQ(engine().CreateMic(4, kAac, Format(640, 480, 15, "x264", 500)), 1);
    ASSERT_EQ(OpenAvsLocalVideo("camera", 6, 2), 1);
    ASSERT_EQ(BeginAvsSpeak(4), 1);
    AvsLocalVideoInfo video;
    video.byCodecType = 99;
    video.wWidth = 1;
    video.ulChannelID = 5;
    EXPECT_EQ(GetAvsLocalVideoInfo(&video), 0);
    EXPECT_EQ(video.byCodecType, 99) << "codec type untouched";
    EXPECT_EQ(video.wWidth, 0);
    EXPECT_EQ(video.wBitCount, 24);
    EXPECT_EQ(video.ulChannelID, 0u);
}

TEST_F(MicRoom, OpenLocalVideoNeedsAVideoRoom)
{
    CloseAvs();
    ASSERT_EQ(OpenAvs(), 1);
    EXPECT_EQ(OpenAvsLocalVideo("camera", 6, 2), 0);
    EXPECT_TRUE(log.contains("CChatRoomVideo::OpenLocalVideo 无法得到视频信息，聊天室配置存在问题!"));
    ASSERT_EQ(engine().CreateMic(1, kAac, kNoVideo), 1);
    EXPECT_EQ(OpenAvsLocalVideo("camera", 6, 2), 0);
    EXPECT_TRUE(log.contains("CChatRoomVideo::OpenLocalVideo 非视频聊天室要打开视频!"));
    EXPECT_EQ(log.count("TEST_INTERFACE -- OpenLocalVideo Failed"), 2u);
}

TEST_F(MicRoom, SendStatesAndFramesGoToDeviceZero)
{
    EXPECT_EQ(SetAvsSendState(2, 1), 0);
    EXPECT_TRUE(log.contains(" CChatRoomVideo::SetSendState 未知媒体类型。"));
    ASSERT_EQ(BeginAvsSpeak(1), 1);
    // Audio off and on: the device stops and starts sending.
    EXPECT_EQ(SetAvsSendState(0, 0), 1);
    EXPECT_FALSE(device().IsSendingAudio());
    EXPECT_EQ(SetAvsSendState(0, 0), 0) << "no change";
    EXPECT_EQ(SetAvsSendState(0, 1), 1);
    EXPECT_TRUE(device().IsSendingAudio());

    // Frames: a null buffer never reaches the engine; another channel is refused.
    std::vector<char> pcm(4096, 0);
    EXPECT_EQ(SendAvsAudioFrame(device().GetAudioSsrc(), nullptr, 4096, 0), 0);
    EXPECT_EQ(SendAvsAudioFrame(device().GetAudioSsrc() + 1, pcm.data(), 4096, 0), 0);
    EXPECT_TRUE(log.contains("TEST_INTERFACE -- SendAudioFrame Failed"));
    EXPECT_EQ(SendAvsAudioFrame(device().GetAudioSsrc(), pcm.data(), 4096, 0), 1);
    EXPECT_TRUE(log.contains("SendAvsAudioFrame finish 发送数据 lbRet:1"));
    EXPECT_EQ(SendAvsVideoFrame(device().GetVideoSsrc(), nullptr, 16, 0, 1), 0);

    // The send device's data callback is set under the device's own lock.
    EXPECT_EQ(SetAvsDataProc(0, [](void*, char*, int32_t) { return int32_t(0); }, nullptr), 1);
    EXPECT_EQ(SetAvsDataProc(16, nullptr, nullptr), 1);
}

TEST_F(MicRoom, SuspendOfAnExistingMicReachesItsReceiver)
{
    CMicrophone* mic = engine().GetMicrophone(2);
    ASSERT_NE(mic, nullptr);
    EXPECT_EQ(SuspendAvsAudio(2, 0, 1), 1);
    EXPECT_EQ(mic->GetAudioRecvState(), 0);
    EXPECT_EQ(SuspendAvsVideo(2, 0, 1), 1);
    EXPECT_EQ(mic->GetVideoRecvState(), 0);
    EXPECT_TRUE(log.contains("CChatRoomVideo::SuspendVideo 进入 麦索引:2 状态:0。"));
    // No server link: the message is counted, then not sent.
    EXPECT_EQ(SuspendAvsAudio(2, 1, 0), 1);
    EXPECT_EQ(engine().GetRtpCommunication().GetSequence(2), 1);
}

TEST_F(MicRoom, CloseEmptiesTheSlotsAndStopsTheSpeaker)
{
    ASSERT_EQ(BeginAvsSpeak(1), 1);
    CloseAvs();
    EXPECT_EQ(engine().GetSpeakingMic(), -1);
    EXPECT_EQ(engine().GetMicrophone(1), nullptr);
    EXPECT_EQ(log.count("mapoMicrophone[i]->Close();"), 3u);
    EXPECT_FALSE(device().IsSendingAudio());
    ASSERT_EQ(OpenAvs(), 1);
    EXPECT_EQ(BeginAvsSpeak(1), 0);
}
