// The RTP session's channels as the hub and the peers see them: the ring
// each channel gets at its creation, capture switched by what the peers
// want, the sender reports of the send channels, the wave player's gain and
// procedures, and a receive channel's ring that fills up.
#include "DatagramFormat.h"
#include "EngineLogCapture.h"
#include "TsharkRows.h"
#include "VirtualClock.h"

#include "QXVideo/RTPSession/CBufferManager.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CRtpSession.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/RTPSession/CTransfer.h"
#include "QXVideo/RTPSession/RtcpPackets.h"
#include "QXVideo/device/CInputDevice.h"
#include "QXVideo/device/CWavePlay.h"
#include "peers/DatagramPeer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace cohost;

namespace {

RecvChannelInfo RecvInfo(uint8_t deviceType, int16_t height, uint8_t ownPlayer = 1)
{
    RecvChannelInfo info;
    info.byOwnPlayer = ownPlayer;
    if (deviceType == CRecvChannel::DEVICE_AUDIO) {
        info.byCodecType = CRecvChannel::CODEC_AAC;
    } else {
        info.byCodecType = CRecvChannel::CODEC_H264;
        info.video.sWidth = 320;
        info.video.sHeight = height;
    }
    return info;
}

SendChannelInfo SendInfo(uint8_t type)
{
    SendChannelInfo info;
    if (type == CSendChannel::TYPE_AUDIO) {
        info.byCodecType = CSendChannel::CODEC_AAC;
        info.audio.bySilenceOff = 1;
    } else {
        info.byCodecType = CSendChannel::CODEC_H264;
        info.video.iWidth = 320;
        info.video.iHeight = 240;
        info.video.sFramesPerSecond = 15;
    }
    return info;
}

// A session on an open hub of its own, with peer 1 registered.
struct HubSession {
    CTransfer transfer;
    CRtpSession session;

    HubSession()
    {
        EXPECT_EQ(transfer.Initialize("127.0.0.1", 0), 1);
        session.AttachTransfer(&transfer);
        EXPECT_EQ(session.AddEndpoint(1), 1);
        EXPECT_EQ(session.SetEndpointIpAddr(1, "127.0.0.1", 9, 0), 1);
    }
    ~HubSession() { session.Close(); }
    CBufferManager& rings() { return transfer.GetHub()->GetBufferManager(); }
};

} // namespace

// The end point's volume and wave player procedures reach the session's
// wave player when it is made, and later changes follow.
TEST(SessionChannels, TheWavePlayerTakesTheGainAndTheProcedures)
{
    EngineLogCapture log;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    ASSERT_EQ(endpoint.AddEndpoint(1), 1);
    int procedure = 0, user = 0, other = 0;
    endpoint.SetWavePlayerProc(&procedure, &user);
    endpoint.SetPlayVolume(0.25f);
    CRtpSession& session = *endpoint.GetSession();
    ASSERT_EQ(session.GetWavePlayer(), nullptr);
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0x10, CRecvChannel::DEVICE_AUDIO, RecvInfo(0, 0, 0), 1), 1);
    CWavePlay* player = session.GetWavePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsOpen());
    EXPECT_EQ(player->GetOutputGain(), 0.25f);
    EXPECT_EQ(player->GetWavePlayerProc(), &procedure);
    EXPECT_EQ(player->GetWavePlayerUser(), &user);

    endpoint.SetPlayVolume(0.5f);
    EXPECT_EQ(player->GetOutputGain(), 0.5f);
    float volume = 0;
    EXPECT_EQ(endpoint.GetPlayVolume(volume), 1);
    EXPECT_EQ(volume, 0.5f);
    endpoint.SetWavePlayerProc(&other, nullptr);
    EXPECT_EQ(player->GetWavePlayerProc(), &other);
    EXPECT_EQ(player->GetWavePlayerUser(), nullptr);
    endpoint.Close();
}

// Nothing reads a receive channel's RTP ring: once it is full the oldest
// frames make room, so every new frame still counts in the statistics.
TEST(SessionChannels, AFullReceiveRingKeepsTakingNewFrames)
{
    CRecvChannel channel(1, nullptr, 0, 0);
    RecvChannelInfo info = RecvInfo(CRecvChannel::DEVICE_VIDEO, 150);
    info.video.sWidth = 200;
    ASSERT_EQ(channel.CreateChannel(CRecvChannel::DEVICE_VIDEO, info), 1);
    ASSERT_EQ(channel.GetRingLength(), 300);
    auto frame = [](uint16_t sequence) {
        CRTP_DataFrame f(16);
        f.SetSequenceNumber(sequence);
        f.SetPayloadSize(4);
        return f;
    };
    int accepted = 0;
    for (uint16_t s = 0; s < 400; ++s)
        accepted += channel.InsertRtpFrame(frame(s));
    EXPECT_EQ(accepted, 400);
    EXPECT_EQ(channel.GetExtendedHighestSequence(), 399u);

    const struct {
        uint16_t sequence;
        int32_t answer;
        uint32_t highest;
        const char* why;
    } rows[] = {
        {428, 1, 428, "a gap of 28 on a full ring: the oldest give way"},
        {410, 1, 428, "late, inside the ring: fills its gap"},
        {100, 0, 428, "older than anything the ring holds: dropped"},
        {65000, 0, 428, "far off: dropped"},
        {429, 1, 429, "the stream goes on"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(channel.InsertRtpFrame(frame(row.sequence)), row.answer) << row.why;
        EXPECT_EQ(channel.GetExtendedHighestSequence(), row.highest) << row.why;
    }
}
