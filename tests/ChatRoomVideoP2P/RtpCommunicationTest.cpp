// The control session against the loopback media server: the bytes of the
// exit and receive-state messages, their per-stream sequences, the mics the
// server counts, copies and resends on the engine clock, and the session
// without a server link.
#include "QXVideo/EngineLogCapture.h"
#include "QXVideo/VirtualClock.h"

#include "ChatRoomVideoP2P/CRtpCommunication.h"
#include "ChatRoomVideoP2P/ControlMessages.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "peers/MediaServerPeer.h"
#include "peers/PeerBytes.h"

#include <gtest/gtest.h>

using namespace cohost;
using peers::MediaServerPeer;

namespace {

constexpr int64_t kUser = 0x0102030405060708;

// A session linked to the media server peer through a loopback end point.
struct LinkedSession : ::testing::Test {
    VirtualClock clock;
    EngineLogCapture log;
    MediaServerPeer server;
    CEndPoint endpoint;
    CRtpCommunication session;

    void SetUp() override
    {
        ASSERT_TRUE(endpoint.Open(0));
        session.SetServerInfo(&endpoint, kUser, 0xA1B2C3D4, "127.0.0.1", server.port());
    }
    void TearDown() override
    {
        session.SetServerInfo(nullptr, 0, 0, nullptr, 0);
        endpoint.Close();
    }
    // Every datagram the server saw with that transfer sequence.
    size_t copiesOf(uint16_t rtpSequence)
    {
        size_t n = 0;
        for (const auto& m : server.messages())
            n += m.rtpSequence == rtpSequence;
        return n;
    }
};

} // namespace

TEST(ControlMessages, ByteLayoutsAsTheServerReadsThem)
{
    // Written by hand from the wire tables, little-endian, no padding.
    STRU_EXIT_RQ exit;
    exit.i64UserID = kUser;
    exit.uExitValue = 7;
    uint8_t buffer[CRtpCommunication::MESSAGE_BUFFER];
    ASSERT_EQ(exit.Serialize(buffer, sizeof buffer), 14);
    EXPECT_EQ(peers::toHex({buffer, 14}), peers::toHex(peers::fromHex("1e00 0807060504030201 07000000")));

    STRU_CHANGE_RECV_STATE change;
    change.i64UserID = -2;
    change.uMicIndex = 3;
    change.uChannel = 0xDEADBEEF;
    change.uMediaType = 2;
    change.uState = 1;
    change.uSequence = 258;
    ASSERT_EQ(change.Serialize(buffer, sizeof buffer), 30);
    EXPECT_EQ(peers::toHex({buffer, 30}),
              peers::toHex(peers::fromHex("6400 feffffffffffffff 03000000 efbeadde 02000000 01000000 02010000")));

    // A buffer one byte short gives up as a whole.
    EXPECT_EQ(exit.Serialize(buffer, 13), -1);
    EXPECT_EQ(change.Serialize(buffer, 29), -1);
    EXPECT_EQ(change.Serialize(nullptr, 0), -1);
}

TEST_F(LinkedSession, ReceiveStateGoesOutAsTenCopiesWithItsOwnSequencePerStream)
{
    ASSERT_EQ(session.ChangeUserRecvState(2, 0x1234, CRtpCommunication::MEDIA_VIDEO, 1), 1);
    ASSERT_TRUE(server.waitForMessages(10, peers::kPeerWait));
    ASSERT_EQ(session.ChangeUserRecvState(2, 0x1234, CRtpCommunication::MEDIA_AUDIO, 0), 1);
    ASSERT_EQ(session.ChangeUserRecvState(2, 0x1234, CRtpCommunication::MEDIA_VIDEO, 0), 1);
    ASSERT_TRUE(server.waitForMessages(30, peers::kPeerWait));

    const auto messages = server.messages();
    struct Expect { uint32_t mediaType, state, sequence; };
    const Expect expected[] = {
        {2, 1, 1},  // first video change of mic 2
        {1, 0, 1},  // audio of the same mic counts on its own
        {2, 0, 2},  // video again: its counter went on
    };
    for (size_t k = 0; k < 3; ++k) {
        for (size_t copy = 0; copy < 10; ++copy) {
            const auto& m = messages[k * 10 + copy];
            SCOPED_TRACE(testing::Message() << "message " << k << " copy " << copy);
            EXPECT_TRUE(m.wellFormed);
            EXPECT_TRUE(m.echoAsked);
            EXPECT_EQ(m.rtpSequence, messages[k * 10].rtpSequence);
            EXPECT_EQ(m.type, 100);
            EXPECT_EQ(m.userId, kUser);
            EXPECT_EQ(m.micIndex, 2u);
            EXPECT_EQ(m.channel, 0x1234u);
            EXPECT_EQ(m.mediaType, expected[k].mediaType);
            EXPECT_EQ(m.state, expected[k].state);
            EXPECT_EQ(m.sequence, expected[k].sequence);
        }
    }
    EXPECT_EQ(session.GetSequence(2), 1);  // mic 2 audio
    EXPECT_EQ(session.GetSequence(3), 2);  // mic 2 video
}

TEST_F(LinkedSession, OnlyMicsOneToThreeWithAudioOrVideoAreCounted)
{
    struct Row { uint32_t mic, mediaType; const char* why; };
    const Row rows[] = {
        {0, 1, "mic 0 has no counter"},
        {4, 2, "past the last counted mic"},
        {0, 3, "would alias mic 1 audio through the slot formula"},
        {1, 0, "media type 0 is neither audio nor video"},
        {3, 3, "media type 3 is neither"},
        {0xFFFFFFFF, 2, "a negative index read as unsigned"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(session.ChangeUserRecvState(row.mic, 5, row.mediaType, 1), 0);
    }
    EXPECT_EQ(log.count("CRtpCommunication::ChangeUserRecvState 修改音视频状态失败！"), std::size(rows));
    for (uint32_t slot = 0; slot < CRtpCommunication::SEQUENCE_SLOTS; ++slot)
        EXPECT_EQ(session.GetSequence(slot), 0) << slot;
    // Settle with a counted change: nothing else went out before it.
    ASSERT_EQ(session.ChangeUserRecvState(3, 5, 2, 1), 1);
    ASSERT_TRUE(server.waitForMessages(10, peers::kPeerWait));
    for (const auto& m : server.messages())
        EXPECT_EQ(m.micIndex, 3u);
}

TEST_F(LinkedSession, ExitRequestIsResentTwiceWhileTheServerStaysSilent)
{
    server.setEchoing(false);
    ASSERT_EQ(session.Close(), 1);
    ASSERT_TRUE(server.waitForMessages(1, peers::kPeerWait));
    auto first = server.messages().front();
    EXPECT_TRUE(first.wellFormed);
    EXPECT_TRUE(first.echoAsked);
    EXPECT_EQ(first.type, 30);
    EXPECT_EQ(first.payload.size(), 14u);
    EXPECT_EQ(first.userId, kUser);
    EXPECT_EQ(first.exitValue, 0xA1B2C3D4u);
    EXPECT_TRUE(log.contains("CRtpCommunication::SendExitRq 开始发送退出请求，用户ID：72623859790382856 !"));

    // One copy now, then a try every 800 ms: three in all, then nothing.
    clock.advance(801);
    ASSERT_TRUE(server.waitForMessages(2, peers::kPeerWait));
    clock.advance(801);
    ASSERT_TRUE(server.waitForMessages(3, peers::kPeerWait));
    clock.advance(5000);
    // A settling datagram from another session shows nothing more was queued.
    CRtpCommunication other;
    other.SetServerInfo(&endpoint, 9, 0, "127.0.0.1", server.port());
    ASSERT_EQ(other.SendExitRq(), 1);
    ASSERT_TRUE(server.waitForMessages(4, peers::kPeerWait));
    EXPECT_EQ(copiesOf(first.rtpSequence), 3u);
    other.SetServerInfo(nullptr, 0, 0, nullptr, 0);

    // Close forgot the link: the next change is not sent.
    EXPECT_EQ(session.ChangeUserRecvState(1, 0, 1, 1), 0);
}

TEST(RtpCommunication, WithoutAServerLinkNothingIsSentButCountersMove)
{
    EngineLogCapture log;
    CRtpCommunication session;
    EXPECT_EQ(session.ChangeUserRecvState(1, 9, 1, 1), 0);
    EXPECT_EQ(session.GetSequence(0), 1);
    EXPECT_EQ(session.SendExitRq(), 0);
    EXPECT_EQ(log.count("CRtpCommunication::SetServerInfo 没有和服务器建立连接!"), 2u);
    EXPECT_EQ(session.Close(), 1);
    EXPECT_FALSE(log.contains("CRtpCommunication::Close()!"));

    EXPECT_EQ(session.DetectAvsLive(), 0);
    EXPECT_EQ(session.DetectAvsLive(), 0);
    EXPECT_EQ(session.GetDetectCount(), 2);
    EXPECT_EQ(session.GetLiveDetected(), 1);
    EXPECT_TRUE(log.contains("CRtpCommunication::DetectAvsLive 0 2 "));

    // The server's address is one value for the process; Initialized clears it.
    session.SetServerInfo(nullptr, 1, 2, "10.1.2.3", 4567);
    char address[CRtpCommunication::MAX_ADDRESS];
    uint16_t port = 0;
    CRtpCommunication::GetMediaServer(address, port);
    EXPECT_STREQ(address, "10.1.2.3");
    EXPECT_EQ(port, 4567);
    session.SetServerInfo(nullptr, 1, 2, "a-name-longer-than-nineteen.example", 1);
    CRtpCommunication::GetMediaServer(address, port);
    EXPECT_EQ(std::string(address).size(), 19u);
    session.Initialized();
    CRtpCommunication::GetMediaServer(address, port);
    EXPECT_STREQ(address, "");
    EXPECT_EQ(port, 0);
}
