// The engine's datagrams on the wire, read by tshark as RTP: the layout is
// RTP's, but every field is in the host's (little-endian) order, so tshark's
// big-endian reading shows the sequence number, timestamp, SSRC and the
// extension profile byte-swapped. Those swapped values are the known answers.
#include "DatagramFormat.h"
#include "TsharkRows.h"

#include "QXVideo/RTPSession/CTransfer.h"
#include "peers/DatagramPeer.h"
#include "peers/PacketCapture.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace cohost;

namespace {

uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>(v >> 8 | v << 8); }

} // namespace

TEST(RtpCapture, TsharkReadsTheEngineDatagramsAsRtp)
{
    peers::DatagramPeer peer;
    peers::PacketCapture capture(peers::DebianProgram::makeScratchFolder("rtp-capture"));
    ASSERT_TRUE(capture.start({peer.port()})) << capture.log();

    CTransfer transfer;
    ASSERT_EQ(transfer.Initialize("127.0.0.1", 0, /*seed=*/7), 1);
    const uint16_t port = transfer.GetRtpBindedPort();
    ASSERT_EQ(transfer.AddEndpoint(1), 1);
    ASSERT_EQ(transfer.SetEndpointIpAddr(1, "127.0.0.1", peer.port(), 0), 1);

    // 1: a control message with an echo request (M, X, empty extension of
    // profile 0) and 2: the echo of the peer's sequence 0x1234.
    const uint8_t control[] = {'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(transfer.SendUserData("127.0.0.1", peer.port(), 0, control, 5, 1, 3), 1);
    ASSERT_TRUE(peer.waitForCount(1, peers::kPeerWait));
    const uint16_t controlSequence = datagrams::Sequence(peer.received()[0].bytes);
    peer.send(datagrams::EchoRequested(104, 0x1234, ""), port);
    ASSERT_TRUE(peer.waitForCount(2, peers::kPeerWait));
    // 3: a media frame from a send ring.
    ASSERT_EQ(transfer.AddSendChannel(0x01020304, 1, 1024), 1);
    CRTP_DataFrame frame(1024);
    frame.SetPayloadType(96);
    frame.SetMarker(true);
    frame.SetSequenceNumber(0x0102);
    frame.SetTimestamp(0x0a0b0c0d);
    frame.SetSSRC(0x01020304);
    frame.SetPayloadSize(3);
    ASSERT_EQ(transfer.SendRtpData("127.0.0.1", peer.port(), 0, frame), 1);
    ASSERT_TRUE(peer.waitForCount(3, peers::kPeerWait));
    capture.stop();
    transfer.StopProcess();

    const auto rows = Rows(capture.decode(
        {"-d", "udp.port==" + std::to_string(peer.port()) + ",rtp", "-Y", "rtp && udp.dstport==" + std::to_string(peer.port()),
         "-T", "fields", "-E", "separator=|", "-e", "rtp.version", "-e", "rtp.marker", "-e", "rtp.p_type",
         "-e", "rtp.seq", "-e", "rtp.timestamp", "-e", "rtp.ssrc", "-e", "rtp.ext", "-e", "rtp.ext.profile", "-e", "rtp.ext.len"}));
    ASSERT_EQ(rows.size(), 3u) << capture.decode({});
    for (const auto& row : rows)
        ASSERT_GE(row.size(), 7u);

    // version | marker | type | sequence | timestamp | SSRC | extension | profile | length
    EXPECT_EQ(rows[0][0], "2");
    EXPECT_EQ(rows[0][1], "1");
    EXPECT_EQ(rows[0][2], "104");
    EXPECT_EQ(rows[0][3], std::to_string(Swap16(controlSequence)));
    EXPECT_EQ(rows[0][4], "0");
    EXPECT_EQ(rows[0][5], "0x00000000");
    EXPECT_EQ(rows[0][6], "1");
    ASSERT_GE(rows[0].size(), 9u);
    EXPECT_EQ(rows[0][7], "0x0000");
    EXPECT_EQ(rows[0][8], "0");

    // The echo: PT 110, M 0, X 1, profile 1 written little-endian (0x0100
    // to tshark), sequence 0x1234 likewise swapped to 0x3412.
    EXPECT_EQ(rows[1][1], "0");
    EXPECT_EQ(rows[1][2], "110");
    EXPECT_EQ(rows[1][3], std::to_string(0x3412));
    EXPECT_EQ(rows[1][6], "1");
    ASSERT_GE(rows[1].size(), 9u);
    EXPECT_EQ(rows[1][7], "0x0100");

    // The media frame: every multi-byte field reversed.
    EXPECT_EQ(rows[2][1], "1");
    EXPECT_EQ(rows[2][2], "96");
    EXPECT_EQ(rows[2][3], std::to_string(0x0201));
    EXPECT_EQ(rows[2][4], std::to_string(0x0d0c0b0a));
    EXPECT_EQ(rows[2][5], "0x04030201");
    EXPECT_EQ(rows[2][6], "0");
}
