// A remote mic's receiver on a real end point: its peer entry, when its audio
// channel is (re)opened and with which play-out delay, and the codecs whose
// channels the engine cannot make.
#include "QXVideo/EngineLogCapture.h"

#include "ChatRoomVideoP2P/CMicrophone.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/RTPSession/CRecvChannel.h"

#include <gtest/gtest.h>

using namespace cohost;

namespace {

// Feeds CMicrophone audio records built here and checks the result from two sides: the mic's own
// getters, and the end point's session, where a receive channel is looked up by the id the record
// carried. The captured engine log tells apart branches that give the same answer. The fixture
// opens a real end point before each test body and closes it after, while the last test passes a
// null end point instead.
LocalFormatInfo RemoteAudio(const char* codec, uint64_t channel)
{
    LocalFormatInfo info;
    // The same values as kAac in EngineFormats.h, so only the codec name and the channel id differ
    // between calls.
    info.oFormat.iValue1 = 44100;
    info.oFormat.iValue2 = 16;
    info.oFormat.iValue3 = 2;
    info.oFormat.SetCodecName(codec);
    info.oFormat.iBitRate = 64;
    info.mulChannelID = channel;
    return info;
}

struct OpenEndPoint : ::testing::Test {
    CEndPoint endpoint;
    EngineLogCapture log;
    void SetUp() override { ASSERT_TRUE(endpoint.Open(0)); }
    void TearDown() override { endpoint.Close(); }
    // The session looks channels up by a 32-bit id, so the ids used here must fit in 32 bits.
    CRecvChannel* channel(uint64_t id) { return endpoint.GetSession()->FindRecvChannel(uint32_t(id)); }
};

} // namespace

TEST_F(OpenEndPoint, MicZeroIsPeerThousandAndPlaysWithTheShortDelay)
{
    CMicrophone mic(0, &endpoint, [](std::string& address, uint16_t& port) {
        address = "127.0.0.1";
        port = 7100;
    });
    ASSERT_EQ(mic.SetMicUserAudioInfo(RemoteAudio("aac", 0x7001)), 1);
    // Index 0 cannot serve as the peer's id, because 0 is what the mic reports when it has no
    // peer, as after the removal below.
    EXPECT_EQ(mic.GetRemoteEndpointID(), 1000);
    EXPECT_EQ(mic.GetPlayDelay(), 200);
    uint32_t caps = 0;
    EXPECT_EQ(endpoint.GetEndpointCapability(1000, caps), 1) << "the peer entry exists";
    ASSERT_NE(channel(0x7001), nullptr);
    EXPECT_TRUE(log.contains("CMicrophone::SetMicUserAudioInfo 重新打开音频(换麦)。"));

    // An empty remote user removes the entry and the channel.
    ASSERT_EQ(mic.SetMicUserAudioInfo(RemoteAudio("aac", 0)), 1);
    EXPECT_EQ(mic.GetRemoteEndpointID(), 0);
    EXPECT_EQ(channel(0x7001), nullptr);
    EXPECT_EQ(endpoint.GetEndpointCapability(1000, caps), 0);
}

TEST_F(OpenEndPoint, SpeakStateReopensTheAudioOnlyWhenItChanges)
{
    CMicrophone mic(3, &endpoint);
    EXPECT_EQ(mic.GetPlayDelay(), 1200) << "a listener's mic plays with the long delay";
    ASSERT_EQ(mic.SetMicUserAudioInfo(RemoteAudio("aac", 0x7003)), 1);
    EXPECT_EQ(mic.GetRemoteEndpointID(), 3);
    // Only a change answers 1 and reopens: 0 to 0 is refused, 0 to 1 reopens, 1 to 1 is refused.
    // The log line is therefore expected exactly once.
    EXPECT_EQ(mic.SetSpeakState(0), 0) << "already not speaking";
    EXPECT_EQ(mic.SetSpeakState(1), 1);
    EXPECT_EQ(mic.GetPlayDelay(), 200);
    EXPECT_EQ(mic.SetSpeakState(1), 0);
    EXPECT_EQ(log.count("CMicrophone::SetSpeakState 重新打开音频通道！"), 1u);
    EXPECT_NE(channel(0x7003), nullptr) << "reopened, not lost";
    EXPECT_EQ(mic.Close(), 1);
    EXPECT_EQ(channel(0x7003), nullptr);
}

TEST_F(OpenEndPoint, SuspendedAudioReopensWithReasonTwoAndOtherCodecsGetNoChannel)
{
    CMicrophone mic(2, &endpoint);
    // With no peer yet this answers 1 and only logs, but the state change is remembered: the next
    // configuration logs a state change where the first test logged a mic change.
    EXPECT_EQ(mic.SuspendAudio(0), 1);
    EXPECT_TRUE(log.contains("CMicrophone::SuspendAudio EndPoint 没有创建。"));
    ASSERT_EQ(mic.SetMicUserAudioInfo(RemoteAudio("aac", 0x7002)), 1);
    EXPECT_TRUE(log.contains("CMicrophone::SetMicUserAudioInfo 重新打开音频(状态变化)。"));
    EXPECT_NE(channel(0x7002), nullptr);

    // These pass the codec test but the receive channels take AAC only.
    for (const char* codec : {"mp3", "g7221", "opus"}) {
        CMicrophone other(4, &endpoint);
        // The log keeps growing over the three codecs, so each pass compares with its own starting
        // count.
        const size_t before = log.count("CMicrophone::OpenAudioChannel 创建语音接收通道失败!");
        // The answer is 1 even though no channel can be made; only the log and the channel lookup
        // show the failure.
        ASSERT_EQ(other.SetMicUserAudioInfo(RemoteAudio(codec, 0x7404)), 1);
        EXPECT_EQ(log.count("CMicrophone::OpenAudioChannel 创建语音接收通道失败!"), before + 1) << codec;
        EXPECT_EQ(channel(0x7404), nullptr) << codec;
        other.Close();
    }
    // This name fails the codec test itself, hence a different log line from the three above.
    CMicrophone unknown(5, &endpoint);
    unknown.SetMicUserAudioInfo(RemoteAudio("speex", 0x7505));
    EXPECT_TRUE(log.contains("CMicrophone::OpenAudioChannel 未知的编码类型。"));
    unknown.Close();
    mic.Close();
}

TEST(Microphone, WithoutAnEndPointOnlyTheConfigurationIsKept)
{
    EngineLogCapture log;
    CMicrophone mic(1, nullptr);
    EXPECT_EQ(mic.SetMicUserAudioInfo(RemoteAudio("aac", 0x7101)), 1);
    EXPECT_EQ(mic.GetAudioChannelID(), 0x7101u);
    // The channel id is kept, but without an end point no peer entry is made, so the peer id stays
    // 0.
    EXPECT_EQ(mic.GetRemoteEndpointID(), 0);
    EXPECT_TRUE(log.contains("CMicrophone::SetMicUserAudioInfo 没有打开，只保存了配置。"));
    EXPECT_EQ(mic.OpenAudioChannel(1), 0);
}
