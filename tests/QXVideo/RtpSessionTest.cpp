// The RTP session and the end point on a real socket: the port range, the
// peer table, the RTCP reports a peer receives on the engine clock (read
// back by tshark), the reports the engine reads, goodbyes, and the frame
// routing of the end point.
#include "ChannelInfos.h"
#include "DatagramFormat.h"
#include "TsharkRows.h"
#include "EngineLogCapture.h"
#include "VirtualClock.h"

#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/RTPSession/RtcpPackets.h"
#include "peers/DatagramPeer.h"
#include "peers/PacketCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

using namespace cohost;

namespace {

// An open end point on the loopback with one peer (id 1) at a datagram peer.
struct OpenEndPoint {
    // Declared before the end point, so it is constructed first and destroyed last: the virtual
    // clock is there for the end point's whole life.
    VirtualClock clock;
    CEndPoint endpoint;
    uint16_t port = 0;

    // Uses EXPECT because gtest's fatal ASSERT returns from the function, which a constructor does
    // not allow.
    OpenEndPoint()
    {
        EXPECT_TRUE(endpoint.Open(0));
        EXPECT_EQ(endpoint.GetRtpBindedPort(port), 1);
    }
    // The peer must be in the table before its address and capabilities can be set by id. A
    // capability of 0 keeps reports away from a peer, while the tests use 3 for one that receives
    // them. A failed ASSERT leaves only this helper, not the calling test.
    void addPeer(int64_t id, uint16_t peerPort, uint32_t caps)
    {
        ASSERT_EQ(endpoint.AddEndpoint(id), 1);
        ASSERT_EQ(endpoint.SetEndpointIpAddr(id, "127.0.0.1", peerPort, 0), 1);
        ASSERT_EQ(endpoint.SetEndpointCapability(id, caps), 1);
    }
};

} // namespace

// Both end points stay open together, so the second must move past the port held by the first. The
// check allows the whole range of 50 ports, because other programs on the machine may hold some of
// them.
TEST(EndPoint, OpensAtTheFirstFreePortFromTheDefaultBase)
{
    CEndPoint first, second;
    ASSERT_TRUE(first.Open(0));
    ASSERT_TRUE(second.Open(0));
    uint16_t a = 0, b = 0;
    ASSERT_EQ(first.GetRtpBindedPort(a), 1);
    ASSERT_EQ(second.GetRtpBindedPort(b), 1);
    for (uint16_t port : {a, b}) {
        EXPECT_GE(port, 4410);
        EXPECT_LE(port, 4459);
    }
    EXPECT_NE(a, b);
    int32_t value = 0;
    EXPECT_EQ(first.GetConstValue(value), 1);
    EXPECT_EQ(value, 16367);
    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_EQ(first.GetRtpBindedPort(a), 0) << "closed: refused";
}

// The calls must fail by their return value, 0 or null, and not touch a session or socket that
// does not exist yet.
TEST(EndPoint, OperationsBeforeOpenAnswerZeroWithTheirText)
{
    EngineLogCapture log;
    CEndPoint endpoint;
    SendChannelInfo info = AudioSendInfo();
    EXPECT_EQ(endpoint.AddEndpoint(1), 0);
    EXPECT_EQ(endpoint.CreateSendChannel(0, info), 0u);
    EXPECT_EQ(endpoint.GetLocalUdpPtr(), nullptr);
    EXPECT_TRUE(log.contains("CEndPoint::AddEndpoint: the endpoint hasn't opened! return false."));
    EXPECT_TRUE(log.contains("CEndPoint::CreateSendChannel:the endpoint hasn't opened! return false."));
}

TEST(EndPoint, PeerTableHoldsSixteenDistinctPeers)
{
    EngineLogCapture log;
    OpenEndPoint open;
    for (int64_t id = 1; id <= 16; ++id)
        ASSERT_EQ(open.endpoint.AddEndpoint(id), 1) << id;
    EXPECT_EQ(open.endpoint.AddEndpoint(17), 0) << "a seventeenth peer has no room";
    EXPECT_EQ(open.endpoint.AddEndpoint(0), 0) << "0 marks a free entry";
    ASSERT_EQ(open.endpoint.RemoveEndPoint(5), 1);
    // Comes after the removal of peer 5, so the table has a free entry and the refusal can only be
    // due to the duplicate id.
    EXPECT_EQ(open.endpoint.AddEndpoint(3), 0) << "already present";
    EXPECT_TRUE(log.contains("CPeerEndpointList::AddEndPoint: the Endpoint(ID=3) has Existed!"));
    EXPECT_EQ(open.endpoint.AddEndpoint(17), 1) << "the freed entry is reused";
    uint32_t caps = 9;
    EXPECT_EQ(open.endpoint.GetEndpointCapability(99, caps), 0);
}

// Two receiver reports (video, then audio), each with a source description
// of SSRC 0, reach a peer that wants media every 10 s of engine time; a peer
// with capabilities 0 gets nothing. tshark's RTCP dissector is the reader.
TEST(RtpSession, ReceiverReportsEveryTenSecondsReadByTshark)
{
    // The two peers differ only in their capabilities, 3 and 0, once they are added below.
    peers::DatagramPeer wanting, silent;
    peers::PacketCapture capture(peers::DebianProgram::makeScratchFolder("rtcp-capture"));
    ASSERT_TRUE(capture.start({wanting.port()})) << capture.log();

    OpenEndPoint open;
    open.endpoint.SetApplicationType(1, 0, 0, "secret-token", 123456789, 7);
    open.addPeer(1, wanting.port(), 3);
    open.addPeer(2, silent.port(), 0);

    // 9900 and 100 add up to the first 10 000 ms of engine time, which brings one round of two
    // datagrams. The next 10 000 ms bring the second round, so the wait further down is for four
    // in total.
    open.clock.advance(9900);
    open.clock.advance(100);
    ASSERT_TRUE(wanting.waitForCount(2, peers::kPeerWait));
    open.clock.advance(10000);
    ASSERT_TRUE(wanting.waitForCount(4, peers::kPeerWait));
    // Stopped only after the peer has counted four datagrams, so all of them have been on the wire
    // by then.
    capture.stop();
    open.endpoint.Close();
    // Reports go to every peer in one pass: the silent peer would have had
    // its copies before the wanting peer's last one.
    EXPECT_EQ(silent.count(), 0u);
    EXPECT_EQ(wanting.count(), 4u);

    const std::string port = std::to_string(wanting.port());
    // The peer's port is arbitrary, so -d tells tshark to decode it as RTCP. A datagram holds two
    // RTCP packets, and the comma aggregator joins their values into one column, as in 201,202.
    const auto rows = Rows(capture.decode(
        {"-d", "udp.port==" + port + ",rtcp", "-Y", "rtcp && udp.dstport==" + port, "-T", "fields", "-E",
         "separator=|", "-E", "aggregator=,", "-e", "rtcp.pt", "-e", "rtcp.rc", "-e", "rtcp.length", "-e",
         "rtcp.sdes.type", "-e", "rtcp.sdes.text", "-e", "rtcp.senderssrc", "-e", "rtcp.ssrc.identifier", "-e",
         "rtcp.length_check"}));
    ASSERT_EQ(rows.size(), 4u) << capture.decode({});
    for (const auto& row : rows) {
        // One column for each of the eight -e fields; the indexes below follow their order.
        ASSERT_EQ(row.size(), 8u);
        EXPECT_EQ(row[0], "201,202") << "a receiver report, then a source description";
        EXPECT_EQ(row[1], "0") << "no receive channels: no report blocks";
        // RTCP lengths count 32-bit words minus one: (1 + 1) * 4 = 8 and (7 + 1) * 4 = 32. The
        // description has 10 bytes before the name and 19 of name, 29 in all, and three zeros fill
        // it to 32.
        EXPECT_EQ(row[2], "1,7") << "an 8-byte report; 32 bytes of description";
        EXPECT_EQ(row[3], "1,0") << "one CNAME item, then the end of the list";
        EXPECT_EQ(row[4], "123456789@127.0.0.1") << "user id at the socket's address";
        EXPECT_EQ(row[5], "0x00000000") << "no video or audio send channel reports";
        EXPECT_EQ(row[6], "0x00000000") << "the description's SSRC: no send channel";
        EXPECT_EQ(row[7], "1") << "tshark finds the compound's lengths consistent";
    }
}

// Ticks are passed straight to the sessions and the clock is not advanced. The second session has
// no peers; its 50 ticks of 100 ms are 5000 ms that must not count for the first.
TEST(RtpSession, ReportScheduleIsPerSession)
{
    OpenEndPoint a;
    CRtpSession& session = *a.endpoint.GetSession();
    peers::DatagramPeer peer;
    a.addPeer(1, peer.port(), 3);
    // The session's own tick total: another session's ticks never move it.
    CRtpSession other;
    for (int i = 0; i < 50; ++i)
        other.OnRtcpTick(100);
    // 100 ticks of 100 ms reach the 10 000 ms interval once, which gives one round of two reports.
    for (int i = 0; i < 100; ++i)
        session.OnRtcpTick(100);
    ASSERT_TRUE(peer.waitForCount(2, peers::kPeerWait));
    EXPECT_EQ(peer.count(), 2u);
}

TEST(RtpSession, ReceiverReportsFromTheServerSetTheLossOfTheNamedChannel)
{
    EngineLogCapture log;
    OpenEndPoint open;
    SendChannelInfo info = AudioSendInfo();
    const uint32_t id = open.endpoint.CreateSendChannelWithID(0x11223344, 0, info);
    ASSERT_EQ(id, 0x11223344u);
    std::vector<uint32_t> reported;
    // The callback is a plain function pointer, so the vector travels through the user argument.
    struct Sink {
        static void Proc(void* user, int type, void* message)
        {
            // The type decides what message points to, so it has to be checked before the cast. A
            // report block starts with the big-endian SSRC that it describes.
            if (type == MEDIA_MSG_RECEIVER_REPORT)
                static_cast<std::vector<uint32_t>*>(user)->push_back(
                    rtcp::GetBE32(static_cast<STRU_RECEIVER_REPORT_MSG*>(message)->pBlock));
        }
    };
    open.endpoint.SetMediaMsgProc(&Sink::Proc, &reported);

    // RR with two blocks (ours, fraction 64; an unknown SSRC), then an SDES.
    uint8_t compound[8 + 48 + 12] = {0x82, 201};
    // 13 stands for 14 words, or 56 bytes: an 8-byte header and two blocks of 24. The SDES
    // therefore starts at offset 56.
    rtcp::PutBE16(compound + 2, 13);
    rtcp::PutBE32(compound + 8, 0x11223344);
    // The fraction lost is in units of 1/256, so 64 means 0.25.
    compound[12] = 64;
    rtcp::PutBE32(compound + 32, 0xDEADBEEF);
    // The unknown source reports nearly total loss. If blocks were not matched by SSRC, this value
    // would overwrite the 0.25 of our channel.
    compound[36] = 255;
    const uint8_t sdes[12] = {0x81, 202, 0, 2, 0, 0, 0, 0, 1, 1, 'x', 0};
    std::memcpy(compound + 56, sdes, sizeof sdes);
    // Answers 0 for RTCP, even when the reports are used, while the media frames in a later test
    // answer 1.
    EXPECT_EQ(open.endpoint.GetSession()->RecvData(compound, sizeof compound, "127.0.0.1", 9, 0), 0);
    CSendChannel* channel = open.endpoint.GetSession()->FindSendChannel(id);
    ASSERT_NE(channel, nullptr);
    EXPECT_FLOAT_EQ(channel->GetRemoteLoss(), 0.25f);
    // Half of the value just reported, so after a first report the average still lags behind the
    // latest loss.
    EXPECT_FLOAT_EQ(channel->GetRemoteLossAverage(), 0.125f);
    EXPECT_EQ(reported, (std::vector<uint32_t>{0x11223344, 0xDEADBEEF})) << "an unknown SSRC is still reported";
}

// The callback counts reports instead of storing them; a block built from bytes outside the
// datagram would raise the count above 0.
TEST(RtpSession, MalformedReportsAreSkippedWithoutReadingPastTheDatagram)
{
    OpenEndPoint open;
    int reports = 0;
    struct Sink {
        static void Proc(void* user, int type, void*)
        {
            if (type == MEDIA_MSG_RECEIVER_REPORT)
                ++*static_cast<int*>(user);
        }
    };
    open.endpoint.SetMediaMsgProc(&Sink::Proc, &reports);
    struct Row {
        std::vector<uint8_t> bytes;
        const char* why;
    };
    // The first row states 200, which is (200 + 1) * 4 = 804 bytes in a datagram of 16. The last
    // states 65535, or 262 144 bytes in a datagram of 12. None of the rows has the 24 bytes that a
    // report block needs after the 8-byte header.
    const Row rows[] = {
        {{0x81, 201, 0, 200, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}, "stated length far beyond the datagram"},
        {{0x80, 201, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, "shorter than one block"},
        {{0x81, 201, 0xff, 0xff, 1, 2, 3, 4, 5, 6, 7, 8}, "largest length field"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(open.endpoint.GetSession()->RecvData(row.bytes.data(), int(row.bytes.size()), "127.0.0.1", 9, 0), 0)
            << row.why;
    EXPECT_EQ(reports, 0);
}

// A goodbye ends a receive channel only when its own peer sends it.
TEST(RtpSession, GoodbyeRemovesAChannelOnlyFromItsOwnPeer)
{
    EngineLogCapture log;
    peers::DatagramPeer owner, stranger;
    OpenEndPoint open;
    // Only the owner is in the peer table; the stranger's address belongs to no known peer.
    open.addPeer(1, owner.port(), 3);
    ASSERT_EQ(open.endpoint.CreateRecvChannelNew(1, 0xABCD, CRecvChannel::DEVICE_AUDIO, AudioRecvInfo(0), 1), 1);
    CRtpSession& session = *open.endpoint.GetSession();
    ASSERT_EQ(session.RecvChannelCount(), 1u);

    stranger.send(datagrams::Header(103, 1, 0, 0xABCD), open.port);
    // The datagram crosses a real socket, so the test waits for the refusal in the log. Checking
    // the channel count earlier would pass even if the goodbye had not been handled yet.
    ASSERT_TRUE(WaitFor([&] { return log.contains("ignored: not its peer"); }));
    EXPECT_EQ(session.RecvChannelCount(), 1u);

    owner.send(datagrams::Header(103, 2, 0, 0xABCD), open.port);
    ASSERT_TRUE(WaitFor([&] { return session.RecvChannelCount() == 0; }));
    // The text says that the channel to delete was found, deleted and released; 43981 is 0xABCD in
    // decimal.
    EXPECT_TRUE(log.contains("CRtpSession::RemoveRecvChannel 找到了要删除的通道：43981,已删除并释放"));
}

TEST(RtpSession, MediaFramesGoToTheirChannelAndAreCountedPerPeer)
{
    EngineLogCapture log;
    OpenEndPoint open;
    // Both peers have the same address and port, so the address can't tell them apart and a frame
    // finds its channel by SSRC.
    open.addPeer(1, 9, 3);
    open.addPeer(1000, 9, 3);
    CRtpSession& session = *open.endpoint.GetSession();
    ASSERT_EQ(open.endpoint.CreateRecvChannelNew(1, 0x100, CRecvChannel::DEVICE_AUDIO, AudioRecvInfo(0), 1), 1);
    ASSERT_EQ(open.endpoint.CreateRecvChannelNew(1000, 0x200, CRecvChannel::DEVICE_AUDIO, AudioRecvInfo(1), 1), 1);
    const auto one = datagrams::Media(96, 1, 0, 0x100);
    const auto thousand = datagrams::Media(96, 1, 0, 0x200);
    const auto unknown = datagrams::Media(96, 1, 0, 0x300);
    EXPECT_EQ(session.RecvData(one.data(), int(one.size()), "127.0.0.1", 9, 0), 1);
    EXPECT_EQ(session.RecvData(thousand.data(), int(thousand.size()), "127.0.0.1", 9, 0), 1);
    EXPECT_EQ(session.RecvData(unknown.data(), int(unknown.size()), "127.0.0.1", 9, 0), 1);
    // The total includes the frame with no matching channel, which RecvData also answers with 1.
    EXPECT_EQ(session.GetPacketCounter(0), 3u);
    EXPECT_EQ(session.GetPacketCounter(1), 1u) << "peer 1's audio";
    EXPECT_EQ(session.GetPacketCounter(2), 0u);
    // 512 is the decimal form of channel 0x200.
    EXPECT_TRUE(log.contains("收到音频数据 通道ID为：512")) << "peer 1000's frame is inserted, only not counted";
    EXPECT_TRUE(log.contains("未找到接收通道"));
    // One byte short of the fixed 12-byte RTP header.
    const uint8_t shortOne[11] = {0x80, 96};
    EXPECT_EQ(session.RecvData(shortOne, sizeof shortOne, "127.0.0.1", 9, 0), 0);
}

// Covers the choice of ring length by picture width, the placing of late and wrapped sequence
// numbers, and the report block that is built from them.
TEST(RecvChannel, RingPlacesFramesByTheirSequence)
{
    CRecvChannel channel(1, nullptr, 0, 0);
    RecvChannelInfo info;
    info.byCodecType = CRecvChannel::CODEC_H264;
    info.video.sWidth = 200;
    info.video.sHeight = 150;
    ASSERT_EQ(channel.CreateChannel(CRecvChannel::DEVICE_VIDEO, info), 1);
    EXPECT_EQ(channel.GetRingLength(), 300) << "200 pixels wide: the short ring";
    CRecvChannel wide(1, nullptr, 0, 0);
    // The same info is used again with one more pixel, which puts the limit for the longer ring
    // between 200 and 201.
    info.video.sWidth = 201;
    ASSERT_EQ(wide.CreateChannel(CRecvChannel::DEVICE_VIDEO, info), 1);
    EXPECT_EQ(wide.GetRingLength(), 600);

    auto frame = [](uint16_t sequence) {
        CRTP_DataFrame f(16);
        f.SetSequenceNumber(sequence);
        f.SetPayloadSize(4);
        return f;
    };
    struct Row {
        uint16_t sequence;
        int32_t answer;
        uint32_t highest;
        const char* why;
    };
    // The rows share one channel and depend on their order. From 65533, sequence 2 is 65538 -
    // 65533 = 5 ahead across the wrap and is taken. From there 40 is 38 ahead, over the limit of
    // 29, and 60000 is 5538 behind. A refused frame must leave the highest number as it was.
    const Row rows[] = {
        {65530, 1, 65530, "first frame seeds the statistics"},
        {65533, 1, 65533, "a gap of two lands three slots on"},
        {65531, 1, 65533, "late but inside the ring: fills its gap"},
        {2, 1, 65536 + 2, "past the wrap: the extended number grows"},
        {40, 0, 65536 + 2, "more than 29 ahead and outside the late window: dropped"},
        {60000, 0, 65536 + 2, "far behind: dropped"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(channel.InsertRtpFrame(frame(row.sequence)), row.answer) << row.why;
        EXPECT_EQ(channel.GetExtendedHighestSequence(), row.highest) << row.why;
    }
    uint8_t block[24];
    channel.SetChannelID(0x01020304);
    EXPECT_EQ(channel.WriteReportBlock(block), 24);
    EXPECT_EQ(rtcp::GetBE32(block), 0x01020304u);
    EXPECT_EQ(block[4], 0) << "nothing counts losses: fraction 0";
    // The extended number holds the wrap count in its upper 16 bits and the sequence in the lower:
    // 1 and 2 here, or 0x00010002.
    EXPECT_EQ(rtcp::GetBE32(block + 8), 65536u + 2);
}

// Walks one end point through its channel states, so the order of the calls matters: no channel,
// audio only, audio and video, and then audio removed.
TEST(EndPoint, FramesNeedTheChannelOfTheirKindAndItsId)
{
    EngineLogCapture log;
    OpenEndPoint open;
    uint8_t pcm[4096] = {};
    EXPECT_EQ(open.endpoint.SendAudioFrame(5, pcm, sizeof pcm, 0), 0) << "no audio channel yet";
    SendChannelInfo info = AudioSendInfo();
    const uint32_t id = open.endpoint.CreateSendChannel(0, info);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(open.endpoint.CreateSendChannel(0, info), 0u) << "one audio channel only";
    // The channel exists here, so only the id is wrong; the log has to name both the given and the
    // current id.
    EXPECT_EQ(open.endpoint.SendAudioFrame(id + 1, pcm, sizeof pcm, 0), 0);
    EXPECT_TRUE(log.contains("CEndPoint::SendAudioFrame 通道ID不匹配 传入ID：" + std::to_string(id + 1) + ",当前ID："
                             + std::to_string(id)));
    EXPECT_EQ(open.endpoint.SendAudioFrame(id, pcm, sizeof pcm, 0), 1) << "taken, though no publisher exists";
    const uint8_t nal[] = {0, 0, 0, 1, 0x65, 0x88};
    // Passes the valid id of the audio channel, which must not be accepted for a video frame.
    EXPECT_EQ(open.endpoint.SendVideoFrame(id, nal, sizeof nal, 0, 1), 0) << "no video channel";
    SendChannelInfo video;
    video.byCodecType = CSendChannel::CODEC_H264;
    video.video.iWidth = 320;
    video.video.iHeight = 240;
    video.video.sFramesPerSecond = 15;
    // The info is passed by reference and may be changed: the key frame spacing becomes 2 * 15 =
    // 30 in the caller's own struct.
    const uint32_t videoId = open.endpoint.CreateSendChannel(1, video);
    ASSERT_NE(videoId, 0u);
    EXPECT_EQ(video.video.sKeyFrameSpacing, 30) << "raised to twice the frame rate";
    int16_t w = 0, h = 0, bits = 0;
    EXPECT_EQ(open.endpoint.GetSendVideoSize(w, h, bits), 1);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    SendChannelInfo wrongCodec = AudioSendInfo();
    wrongCodec.byCodecType = 4;
    // The audio channel has to go first. While it exists, a second one is refused anyway, and the
    // codec check would not be reached.
    open.endpoint.RemoveSendChannel(id);
    EXPECT_EQ(open.endpoint.CreateSendChannel(0, wrongCodec), 0u);
    EXPECT_TRUE(log.contains("CEndPoint::CreateChannel: 没有匹配的编码格式!"));
}

// The bytes before the name are 4 of header, 4 of SSRC and 2 of item type and length. At least one
// zero must end the list, and then zeros fill the last word: 10 + 2 is already 12, so the total
// becomes 16. For 255 it is 265, padded to 268.
TEST(RtcpPackets, SourceDescriptionIsBoundedAndPadded)
{
    struct Row {
        size_t nameLength;
        size_t total;
        const char* why;
    };
    const Row rows[] = {
        {1, 12, "10 + 1 bytes, one zero to the word"},
        {2, 16, "exactly a word's end: a whole zero word follows"},
        {255, 268, "the longest CNAME"},
        {400, 268, "cut to 255"},
    };
    for (const Row& row : rows) {
        // Filled with 0xEE so that a zero at the end proves the padding was written and not just
        // left over.
        std::vector<uint8_t> buffer(rtcp::MAX_COMPOUND_BYTES, 0xEE);
        const size_t written = rtcp::WriteSourceDescription(buffer.data(), buffer.size(), 7, std::string(row.nameLength, 'n'));
        EXPECT_EQ(written, row.total) << row.why;
        // The length field must agree with the returned size, or a reader would look for the next
        // packet of the compound in the wrong place.
        EXPECT_EQ(size_t(rtcp::GetBE16(buffer.data() + 2) + 1) * 4, written) << row.why;
        EXPECT_EQ(buffer[written - 1], 0) << row.why;
    }
    uint8_t small[16];
    // The name has 16 characters, so 10 + 16 = 26 bytes, padded to 28, can't fit into 16.
    EXPECT_EQ(rtcp::WriteSourceDescription(small, sizeof small, 7, "long enough name"), 0u) << "no room: nothing written";
}
