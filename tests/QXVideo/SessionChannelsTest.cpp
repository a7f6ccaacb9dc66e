// The RTP session's channels as the hub and the peers see them: the ring
// each channel gets at its creation, capture switched by what the peers
// want, the sender reports of the send channels, the wave player's gain and
// procedures, and a receive channel's ring that fills up.
#include "ChannelInfos.h"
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

// A session on an open hub of its own, with peer 1 registered.
struct HubSession {
    // Declared before the session, so it is destroyed after it: the constructor hands its address
    // to the session, which must not outlive it.
    CTransfer transfer;
    CRtpSession session;

    HubSession()
    {
        // Port 0 leaves the choice of the port to the system, so no fixed port has to be free. The
        // transfer is opened before it is attached, and the rings are looked up through its hub.
        EXPECT_EQ(transfer.Initialize("127.0.0.1", 0), 1);
        session.AttachTransfer(&transfer);
        // The peer is registered first, since the address below is set by its id. The tests that
        // use this struct look at no traffic sent to port 9.
        EXPECT_EQ(session.AddEndpoint(1), 1);
        EXPECT_EQ(session.SetEndpointIpAddr(1, "127.0.0.1", 9, 0), 1);
    }
    // Runs before either member is destroyed, so the session closes while the transfer it was
    // attached to still exists.
    ~HubSession() { session.Close(); }
    CBufferManager& rings() { return transfer.GetHub()->GetBufferManager(); }
};

} // namespace

TEST(SessionChannels, EachChannelGetsTheRingOfItsKindAndSize)
{
    EngineLogCapture log;
    HubSession hub;
    const struct {
        bool receive;
        uint8_t type;
        int16_t height;
        int32_t ringLength; // 0: no ring
        const char* why;
    } rows[] = {
        {true, CRecvChannel::DEVICE_AUDIO, 0, 256, "receive audio"},
        {true, CRecvChannel::DEVICE_VIDEO, 240, 1024, "receive video of 240 lines"},
        {true, CRecvChannel::DEVICE_VIDEO, -240, 1024, "a bottom-up height counts by its size"},
        {true, CRecvChannel::DEVICE_VIDEO, 239, 512, "one line less"},
        {true, CRecvChannel::DEVICE_VIDEO, 120, 512, "the least that gets a ring"},
        {true, CRecvChannel::DEVICE_VIDEO, 119, 0, "lower video gets none"},
        {false, CSendChannel::TYPE_AUDIO, 0, 128, "send audio"},
        {false, CSendChannel::TYPE_VIDEO, 0, 1024, "send video"},
    };
    // Raised before each use, so the rows get the ids 0x301 to 0x308. With an id of its own, no
    // row can find the ring of an earlier one.
    uint32_t id = 0x300;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ++id;
        CRTPTransferBuffer* ring = nullptr;
        if (row.receive) {
            // The width stays at 320 in every video row, so only the height can account for the
            // different ring lengths.
            const RecvChannelInfo info =
                row.type == CRecvChannel::DEVICE_AUDIO ? AudioRecvInfo(0) : VideoRecvInfo(320, row.height);
            // The creation has to succeed even for the row of 119 lines. A missing ring is
            // therefore a property of a working channel, not the sign of a failed creation.
            ASSERT_EQ(hub.session.CreateRecvChannel(1, id, row.type, info, 1), 1);
            ring = hub.rings().FindRecvRing(id);
        } else {
            SendChannelInfo info = row.type == CSendChannel::TYPE_AUDIO ? AudioSendInfo() : VideoSendInfo();
            // A send channel's creation answers the channel's id, where a receive channel's
            // answers 1.
            ASSERT_EQ(hub.session.CreateSendChannel(id, row.type, info), id);
            ring = hub.rings().FindSendRing(id);
        }
        // A row without a ring ends here, because the checks further down read through the
        // pointer.
        if (row.ringLength == 0) {
            EXPECT_EQ(ring, nullptr);
            continue;
        }
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(ring->GetLength(), row.ringLength);
        EXPECT_EQ(ring->GetDeviceType(), row.type);
    }
}

// A send channel captures only while some peer wants its kind of media
// (capability bit 0 audio, bit 1 video), whatever the order of events.
TEST(SessionChannels, CaptureFollowsWhatThePeersWant)
{
    EngineLogCapture log;
    HubSession hub;
    CRtpSession& session = hub.session;
    SendChannelInfo audio = AudioSendInfo(), video = VideoSendInfo();
    ASSERT_EQ(session.CreateSendChannel(0xA0, CSendChannel::TYPE_AUDIO, audio), 0xA0u);
    ASSERT_EQ(session.CreateSendChannel(0xB0, CSendChannel::TYPE_VIDEO, video), 0xB0u);
    // Looks the channel up anew at each call, so it also serves the channel made at the end of the
    // test. The id must belong to an existing channel, as the result is used without a check.
    auto enabled = [&](uint32_t id) { return session.FindSendChannel(id)->GetInputDevice()->IsSendEnabled(); };

    const struct {
        // The steps build on each other and must run in this order. After the fourth row peer 1
        // wants 2 and peer 2 wants 1, together both kinds. Peer 1 going to 0 leaves only audio,
        // and the removal of peer 2 leaves nothing.
        std::function<void()> step;
        bool audioOn, videoOn;
        const char* why;
    } rows[] = {
        {[] {}, false, false, "peer 1 wants nothing yet"},
        {[&] { session.SetEndpointCapability(1, 1); }, true, false, "peer 1 wants audio"},
        {[&] { session.SetEndpointCapability(1, 2); }, false, true, "peer 1 wants video instead"},
        {[&] {
             // Peer 2 gets no address in this step: its capability alone is enough to switch the
             // audio capture on.
             session.AddEndpoint(2);
             session.SetEndpointCapability(2, 1);
         },
         true, true, "peer 2 wants audio: both kinds are wanted"},
        {[&] { session.SetEndpointCapability(1, 0); }, true, false, "peer 1 wants nothing more"},
        {[&] { session.RemoveEndPoint(2); }, false, false, "peer 2 leaves"},
        {[&] { session.SetEndpointCapability(1, 3); }, true, true, "peer 1 wants both"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        row.step();
        EXPECT_EQ(enabled(0xA0), row.audioOn);
        EXPECT_EQ(enabled(0xB0), row.videoOn);
    }
    // A channel made while a peer wants its kind starts enabled.
    session.RemoveSendChannel(0xA0);
    // Peer 1 still has capability 3 from the last row, so audio is wanted at the moment of
    // creation. No capability call follows that could switch the new channel on later.
    SendChannelInfo again = AudioSendInfo();
    ASSERT_EQ(session.CreateSendChannel(0xA1, CSendChannel::TYPE_AUDIO, again), 0xA1u);
    EXPECT_TRUE(enabled(0xA1));
}

// With send channels the 10-second report is a sender report per kind
// (video, then audio), each carrying the blocks of the receive channels of
// its kind and followed by the source description; no receiver report then.
TEST(SessionChannels, SendChannelsReportWithSenderReports)
{
    EngineLogCapture log;
    // Made before the end point and destroyed after it, so the end point's whole life falls under
    // this clock.
    VirtualClock clock;
    peers::DatagramPeer peer;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    ASSERT_EQ(endpoint.AddEndpoint(1), 1);
    ASSERT_EQ(endpoint.SetEndpointIpAddr(1, "127.0.0.1", peer.port(), 0), 1);
    ASSERT_EQ(endpoint.SetEndpointCapability(1, 3), 1);
    SendChannelInfo audio = AudioSendInfo(), video = VideoSendInfo();
    // Audio is created before video although its report is expected second. This tells the fixed
    // order of the reports apart from the order of creation, which decides the id in the source
    // description.
    ASSERT_EQ(endpoint.CreateSendChannelWithID(0xA0A0A0A0, CSendChannel::TYPE_AUDIO, audio), 0xA0A0A0A0u);
    ASSERT_EQ(endpoint.CreateSendChannelWithID(0xB0B0B0B0, CSendChannel::TYPE_VIDEO, video), 0xB0B0B0B0u);
    // One audio and two video channels give the two reports different block counts, so a block
    // placed in the wrong report shows.
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0x10, CRecvChannel::DEVICE_AUDIO, AudioRecvInfo(0), 1), 1);
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0x20, CRecvChannel::DEVICE_VIDEO, VideoRecvInfo(320, 240), 1), 1);
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0x21, CRecvChannel::DEVICE_VIDEO, VideoRecvInfo(320, 240), 1), 1);

    // The report falls due without a real wait. Just one period passes, so one pair of reports is
    // expected.
    clock.advance(10000);
    ASSERT_TRUE(peer.waitForCount(2, peers::kPeerWait));
    // Closed before the datagrams are copied, so the exact count below also covers what a close
    // might send.
    endpoint.Close();
    const auto received = peer.received();
    ASSERT_EQ(received.size(), 2u) << "two sender reports and nothing else";

    const struct {
        uint32_t ssrc;
        std::vector<uint32_t> blocks;
        const char* why;
    } rows[] = {
        {0xB0B0B0B0, {0x20, 0x21}, "video first, with both video receive channels"},
        {0xA0A0A0A0, {0x10}, "then audio, with the audio receive channel"},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].why);
        const auto& d = received[i].bytes;
        const size_t blocks = rows[i].blocks.size();
        // With 28 bytes for the sender part and 24 for each block, the video report takes 28 + 2 *
        // 24 = 76 bytes and the audio report 28 + 24 = 52.
        const size_t reportBytes = rtcp::SENDER_PART_BYTES + blocks * rtcp::REPORT_BLOCK_BYTES;
        // The eight bytes beyond the report are the start of the source description. They are read
        // below, so their presence has to be settled first.
        ASSERT_GT(d.size(), reportBytes + 8);
        // Two blocks give 0x82 and one gives 0x81.
        EXPECT_EQ(d[0], 0x80 | blocks) << "version 2 and the block count";
        EXPECT_EQ(d[1], rtcp::PT_SR);
        // The length field counts 32-bit words less one: 18 for the 76 bytes of the video report,
        // 12 for the 52 of the audio report.
        EXPECT_EQ((size_t(rtcp::GetBE16(d.data() + 2)) + 1) * 4, reportBytes);
        EXPECT_EQ(rtcp::GetBE32(d.data() + 4), rows[i].ssrc);
        for (size_t b = 0; b < blocks; ++b)
            EXPECT_EQ(rtcp::GetBE32(d.data() + rtcp::SENDER_PART_BYTES + b * rtcp::REPORT_BLOCK_BYTES),
                      rows[i].blocks[b]);
        const uint8_t* sdes = d.data() + reportBytes;
        EXPECT_EQ(sdes[1], rtcp::PT_SDES);
        // Both compounds name the same source here, so in the video report this id differs from
        // the one in the report's own header.
        EXPECT_EQ(rtcp::GetBE32(sdes + 4), 0xA0A0A0A0u) << "the first send channel's id";
        EXPECT_EQ((size_t(rtcp::GetBE16(sdes + 2)) + 1) * 4, d.size() - reportBytes) << "the compound ends with it";
    }
}

// The end point's volume and wave player procedures reach the session's
// wave player when it is made, and later changes follow.
TEST(SessionChannels, TheWavePlayerTakesTheGainAndTheProcedures)
{
    EngineLogCapture log;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    ASSERT_EQ(endpoint.AddEndpoint(1), 1);
    // Only the addresses of these variables matter: they are distinct pointers to compare, and
    // their values are not read.
    int procedure = 0, user = 0, other = 0;
    // Both settings are made while no wave player exists, so the end point has to keep them until
    // the first audio receive channel brings the player into being.
    endpoint.SetWavePlayerProc(&procedure, &user);
    endpoint.SetPlayVolume(0.25f);
    CRtpSession& session = *endpoint.GetSession();
    ASSERT_EQ(session.GetWavePlayer(), nullptr);
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0x10, CRecvChannel::DEVICE_AUDIO, AudioRecvInfo(0, 0), 1), 1);
    CWavePlay* player = session.GetWavePlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsOpen());
    // 0.25 and 0.5 have exact float values, so comparing for equality is sound.
    EXPECT_EQ(player->GetOutputGain(), 0.25f);
    EXPECT_EQ(player->GetWavePlayerProc(), &procedure);
    EXPECT_EQ(player->GetWavePlayerUser(), &user);

    endpoint.SetPlayVolume(0.5f);
    EXPECT_EQ(player->GetOutputGain(), 0.5f);
    // Starts at a value other than the expected one, so a call that answers 1 without writing the
    // volume would show.
    float volume = 0;
    EXPECT_EQ(endpoint.GetPlayVolume(volume), 1);
    EXPECT_EQ(volume, 0.5f);
    // A null user replaces the earlier one; it does not mean that the old value is kept.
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
    const RecvChannelInfo info = VideoRecvInfo(200, 150);
    ASSERT_EQ(channel.CreateChannel(CRecvChannel::DEVICE_VIDEO, info), 1);
    // This is the channel's own ring, created without a hub; its length differs from the 512 and
    // 1024 of the hub's video rings.
    ASSERT_EQ(channel.GetRingLength(), 300);
    // The frames differ only in their sequence number. The payload is left unfilled, because only
    // acceptance and the highest sequence are checked.
    auto frame = [](uint16_t sequence) {
        CRTP_DataFrame f(16);
        f.SetSequenceNumber(sequence);
        f.SetPayloadSize(4);
        return f;
    };
    int accepted = 0;
    // The ring has 300 places, so the last 100 of these frames can be taken only if older ones
    // give way. Each accepted frame adds 1 to the sum, a dropped one 0.
    for (uint16_t s = 0; s < 400; ++s)
        accepted += channel.InsertRtpFrame(frame(s));
    EXPECT_EQ(accepted, 400);
    EXPECT_EQ(channel.GetExtendedHighestSequence(), 399u);

    // The rows share one channel and depend on their order. Once 428 is in, 300 places reach back
    // to 129, so 410 lies inside and 100 does not. 65000 is 964 behind 428 when counted round the
    // 16-bit wrap, and 64572 ahead otherwise.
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
