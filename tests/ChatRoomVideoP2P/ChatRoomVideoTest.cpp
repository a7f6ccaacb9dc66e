// The engine's entry points over the one chat-room video object, opened on a
// real loopback end point: the port range, closing, the receive-state
// messages the media server peer reads, the exit on close, the latency probe
// and the routing of the end point's media messages.
#include "QXVideo/EngineLogCapture.h"
#include "QXVideo/VirtualClock.h"

#include "ChatRoomVideoP2P/AvsInterface.h"
#include "ChatRoomVideoP2P/CChatRoomVideo.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/RTPSession/CRtpSession.h"
#include "peers/DatagramPeer.h"
#include "peers/MediaServerPeer.h"
#include "peers/PeerBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>

using namespace cohost;
using peers::Bytes;
using peers::MediaServerPeer;

namespace {

// What the host data callback of index -1 was handed.
struct HostEvents {
    struct Event { int type; uint32_t rtt; };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Event> events;

    static int32_t Proc(void* context, char* record, int32_t type)
    {
        auto* self = static_cast<HostEvents*>(context);
        uint32_t rtt = 0;
        if (type == MEDIA_MSG_RECEIVER_REPORT)
            rtt = reinterpret_cast<STRU_RECEIVER_REPORT_MSG*>(record)->uZero;
        // Notified under the lock: the waiting test may end as soon as it sees the event.
        std::lock_guard lock(self->mutex);
        self->events.push_back({type, rtt});
        self->changed.notify_all();
        return 0;
    }
    // The session's periodic statistics arrive too; tests look at one type.
    std::vector<Event> ofType(int type)
    {
        std::lock_guard lock(mutex);
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.type == type)
                out.push_back(e);
        return out;
    }
    bool waitFor(int type)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, peers::kPeerWait, [&] {
            return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.type == type; });
        });
    }
};

class OpenEngine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(OpenAvs(), 1); }
    void TearDown() override { CloseAvs(); }

    CChatRoomVideo& engine() { return CChatRoomVideo::Instance(); }

    VirtualClock clock;
    EngineLogCapture log;
    // Outlives TearDown: the end point's threads may call it until CloseAvs.
    HostEvents host;
};

// Lines of the log from the first that holds `from`, in order.
std::vector<std::string> LinesFrom(const EngineLogCapture& log, const std::string& from)
{
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (!out.empty() || line.find(from) != std::string::npos)
            out.push_back(line);
    return out;
}

} // namespace

TEST_F(OpenEngine, BindsWithinTheRandomBaseRangeAndOpensOnce)
{
    const uint16_t port = engine().GetBoundPort();
    // A base of 5000 to 5499 and up to 49 ports past it.
    EXPECT_GE(port, 5000);
    EXPECT_LE(port, 5548);
    EXPECT_EQ(log.count("CRtpCommunication::Open 打开视频电话端口："), 1u);

    EXPECT_EQ(OpenAvs(), 1);
    EXPECT_EQ(engine().GetBoundPort(), port);
    EXPECT_EQ(log.count("CChatRoomVideo::Open"), 2u);
    EXPECT_EQ(log.count("CRtpCommunication::Open 打开视频电话端口："), 1u);
}

// The engine draws its port base from a generator of its own: the host's (or
// another library's) process-wide rand() sequence is neither reseeded nor
// consumed by an open and a close.
TEST(EngineRandom, OpeningAndClosingLeaveTheProcessRandSequenceAlone)
{
    std::srand(4242);
    const int expected[3] = {std::rand(), std::rand(), std::rand()};
    std::srand(4242);
    const int first = std::rand();
    ASSERT_EQ(OpenAvs(), 1);
    CloseAvs();
    EXPECT_EQ(first, expected[0]);
    EXPECT_EQ(std::rand(), expected[1]);
    EXPECT_EQ(std::rand(), expected[2]);
    CChatRoomVideo::Instance().GetRtpCommunication().Initialized();
}

// The closed engine still counts a receive-state change it cannot send; the
// counters start again only at the next close of an open engine, so a case
// that opens the engine after this one would read them moved on.
class ClosedEngine : public ::testing::Test {
protected:
    void TearDown() override { CChatRoomVideo::Instance().GetRtpCommunication().Initialized(); }
};

TEST_F(ClosedEngine, CloseOnlyLogsAndEntryPointsAnswerFailure)
{
    CChatRoomVideo::Instance();  // built on first use: its own lines come before
    EngineLogCapture log;
    CloseAvs();
    const std::vector<std::string> expected = {
        "CChatRoomVideo::Close Enter Section",
        "CChatRoomVideo::Close Enter Section start",
        "CChatRoomVideo::Close 库已经关闭了",
        "CChatRoomVideo::Close Enter Section end",
    };
    EXPECT_EQ(log.lines(), expected);

    EXPECT_EQ(BeginAvsSpeak(1), 0);
    EXPECT_TRUE(log.contains("CChatRoomVideo::BeginSpeak  在打开前不能调用这个接口。"));
    EXPECT_EQ(StopAvsSpeak(), 0);
    EXPECT_EQ(SetAvsRtmpPushUrl("rtmp://127.0.0.1/live/x"), 0);
    EXPECT_EQ(SetAvsRtmpPullUrl(1, "rtmp://127.0.0.1/live/x"), 0);
    EXPECT_TRUE(log.contains(" CChatRoomVideo::SetAvsRtmpPullUrl not mbOpen return error"));
    EXPECT_EQ(CalcAvsRTT(1, "127.0.0.1", 9, 1), 0);
    // No end point, no server link: the message is counted, not sent.
    EXPECT_EQ(SuspendAvsVideo(2, 1, 0), 0);
    EXPECT_TRUE(log.contains("CRtpCommunication::SetServerInfo 没有和服务器建立连接!"));
}

TEST_F(OpenEngine, CloseRunsItsStepsInOrderAndClearsTheConfiguration)
{
    uint32_t count = 0;
    uint8_t big = 0;
    ASSERT_EQ(InitAvsAVConfigParam("{m1,2;x}", &count, &big), 1);
    EXPECT_EQ(engine().IsConfigLoaded(), 1);
    CloseAvs();
    EXPECT_FALSE(engine().IsOpen());
    EXPECT_EQ(engine().IsConfigLoaded(), 0);
    EXPECT_EQ(engine().GetBoundPort(), 0);
    const char* const steps[] = {
        "CChatRoomVideo::Close 先关闭所有线程再释放资源 start",
        "CChatRoomVideo::Close 断开与服务器的通信 start",
        "CChatRoomVideo::Close 关闭EndPoint start",
        "CChatRoomVideo::Close 关闭测延时模块 start",
        "CChatRoomVideo::Close 停止发送设备 start",
        "CChatRoomVideo::Close 停止接收设备 start",
        "CChatRoomVideo::Close mpEndPoint->Close start",
        "CChatRoomVideo::Close Initialize start",
        "CChatRoomVideo::Close mapoMicConfig start",
        "CChatRoomVideo::Close Enter Section end",
    };
    const auto lines = LinesFrom(log, "CChatRoomVideo::Close Enter Section start");
    size_t at = 0;
    for (const char* step : steps) {
        while (at < lines.size() && lines[at].find(step) == std::string::npos)
            ++at;
        EXPECT_LT(at, lines.size()) << "missing or out of order: " << step;
    }
    EXPECT_EQ(log.count("CChatRoomVideo::Close 关闭所有的麦 并删除 start："), CChatRoomVideo::MAX_MIC);
    // Open again after a close: a fresh end point.
    ASSERT_EQ(OpenAvs(), 1);
    EXPECT_NE(engine().GetBoundPort(), 0);
}

TEST_F(OpenEngine, SuspendOfAMissingMicStillTellsTheServer)
{
    MediaServerPeer server(false);
    ASSERT_EQ(engine().ConnectMediaServer(77, 5, "127.0.0.1", server.port()), 1);

    EXPECT_EQ(SuspendAvsVideo(2, 1, 0), 0);
    EXPECT_TRUE(log.contains("CChatRoomVideo::SuspendVideo 指定的麦:2 不存在。"));
    ASSERT_TRUE(server.waitForMessages(10, peers::kPeerWait));
    const auto first = server.messages().front();
    // 100, user 77, mic 2, channel 0, video, receive, sequence 1.
    EXPECT_EQ(peers::toHex(first.payload),
              peers::toHex(peers::fromHex("6400 4d00000000000000 02000000 00000000 02000000 01000000 01000000")));
    EXPECT_TRUE(first.echoAsked);

    // The server stays silent: the ten copies go out twice more, 800 ms apart.
    clock.advance(801);
    ASSERT_TRUE(server.waitForMessages(20, peers::kPeerWait));
    clock.advance(801);
    ASSERT_TRUE(server.waitForMessages(30, peers::kPeerWait));
    for (const auto& m : server.messages()) {
        EXPECT_EQ(m.rtpSequence, first.rtpSequence);
        EXPECT_EQ(m.payload, first.payload);
    }

    // A no-message flag keeps it to the engine; the next message counts on.
    EXPECT_EQ(SuspendAvsVideo(2, 0, 1), 0);
    EXPECT_EQ(SuspendAvsAudio(2, 0, 3), 0);
    EXPECT_EQ(SuspendAvsVideo(2, 0, 2), 0);
    ASSERT_TRUE(server.waitForMessages(40, peers::kPeerWait));
    const auto last = server.messages().back();
    EXPECT_EQ(last.mediaType, 2u);
    EXPECT_EQ(last.state, 0u);
    EXPECT_EQ(last.sequence, 2u);
    // Mics 0 and 4 have no counter at the server: nothing is sent.
    EXPECT_EQ(engine().GetRtpCommunication().ChangeUserRecvState(0, 0, 1, 1), 0);
    EXPECT_EQ(engine().GetRtpCommunication().ChangeUserRecvState(4, 0, 2, 1), 0);
}

TEST_F(OpenEngine, CloseSendsTheExitRequestBeforeTheEndPointStops)
{
    MediaServerPeer server(true);
    ASSERT_EQ(engine().ConnectMediaServer(0x1122334455667788, 0x99, "127.0.0.1", server.port()), 1);
    CloseAvs();
    ASSERT_TRUE(server.waitForMessages(1, peers::kPeerWait));
    const auto exit = server.messages().front();
    EXPECT_TRUE(exit.wellFormed);
    EXPECT_EQ(exit.payload.size(), 14u);
    EXPECT_EQ(peers::toHex(exit.payload), peers::toHex(peers::fromHex("1e00 8877665544332211 99000000")));
    // Asked to be echoed: sent with more than one try.
    EXPECT_TRUE(exit.echoAsked);
    EXPECT_TRUE(log.contains("CRtpCommunication::SendData 发送数据包成功!"));
}

TEST_F(OpenEngine, LatencyProbeMeasuresTheServersReceiverReport)
{
    SetAvsDataProc(-1, &HostEvents::Proc, &host);
    MediaServerPeer server;
    clock.advance(0);
    EXPECT_GT(CalcAvsRTT(1, "127.0.0.1", server.port(), 42), 0);
    ASSERT_TRUE(host.waitFor(MEDIA_MSG_RECEIVER_REPORT));
    // The round trip on the engine clock, which the test holds still.
    EXPECT_EQ(host.ofType(MEDIA_MSG_RECEIVER_REPORT).size(), 1u);
    EXPECT_EQ(host.ofType(MEDIA_MSG_RECEIVER_REPORT)[0].rtt, 0u);
    EXPECT_EQ(server.senderReports(), 1u);

    // The report as it went out: RFC 3550 sender report, 28 bytes.
    const auto received = server.datagrams();
    ASSERT_FALSE(received.empty());
    const auto sent = received.front().bytes;
    ASSERT_EQ(sent.size(), 28u);
    EXPECT_EQ(peers::toHex({sent.data(), 8}), "80c8000600000000");
    EXPECT_EQ(peers::toHex({sent.data() + 16, 12}), "000000000000000000000000");
    // NTP seconds count from 1900: the calendar's seconds plus 2208988800.
    const uint32_t seconds = uint32_t(sent[8]) << 24 | uint32_t(sent[9]) << 16 | uint32_t(sent[10]) << 8 | sent[11];
    const auto now = uint32_t(uint64_t(time(nullptr)) + 2208988800ULL);
    EXPECT_NEAR(double(seconds), double(now), 5.0);
}

TEST_F(OpenEngine, ReceiverReportsThatAnswerNoProbeAreNotPassedOn)
{
    SetAvsDataProc(-1, &HostEvents::Proc, &host);
    // A report from a stranger, LSR 0: no probe is pending for it.
    peers::DatagramPeer stranger;
    peers::ByteWriter rr(peers::Order::Big);
    rr.u8(0x81).u8(201).u16(7).u32(1).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
    ASSERT_TRUE(stranger.send(rr.bytes(), engine().GetBoundPort()));
    // Then a probe the media server answers: only that one reaches the host.
    MediaServerPeer server;
    ASSERT_GT(CalcAvsRTT(1, "127.0.0.1", server.port(), 42), 0);
    ASSERT_TRUE(host.waitFor(MEDIA_MSG_RECEIVER_REPORT));
    EXPECT_EQ(host.ofType(MEDIA_MSG_RECEIVER_REPORT).size(), 1u);
}

TEST_F(OpenEngine, MediaMessagesReachTheHostExceptTheNoMediaAlert)
{
    SetAvsDataProc(-1, &HostEvents::Proc, &host);
    int64_t frames = 0;
    CChatRoomVideo::OnMediaMsg(&engine(), MEDIA_MSG_NO_MEDIA, &frames);
    CChatRoomVideo::OnMediaMsg(&engine(), MEDIA_MSG_NO_MEDIA, &frames);
    EXPECT_EQ(engine().GetRtpCommunication().GetDetectCount(), 2);
    EXPECT_TRUE(host.ofType(MEDIA_MSG_NO_MEDIA).empty());

    // A type the end point never raises stands for "any other".
    constexpr int kOther = 77;
    STRU_PACKET_COUNTER_MSG counter;
    CChatRoomVideo::OnMediaMsg(&engine(), kOther, &counter);
    CChatRoomVideo::OnMediaMsg(nullptr, kOther, &counter);
    EXPECT_EQ(host.ofType(kOther).size(), 1u);

    // Close forgets the host callback.
    CloseAvs();
    ASSERT_EQ(OpenAvs(), 1);
    CChatRoomVideo::OnMediaMsg(&engine(), kOther, &counter);
    EXPECT_EQ(host.ofType(kOther).size(), 1u);
}

TEST(MicConfiguration, ConvertsTheRoomsFormatsForTheHost)
{
    ASSERT_EQ(OpenAvs(), 1);
    struct Row { const char* audio; const char* video; int w, h; uint8_t audioType, videoType, sizeType; };
    const Row rows[] = {
        {"AAC", "h264", 540, 960, 4, 5, 3},    // a portrait size of no table entry
        {"opus", "x264", 576, 432, 5, 7, 5},
        {"mp3", "MPEG4", 128, 96, 1, 1, 1},
        {"g7221", "divx", 176, 144, 3, 4, 2},
        {"g7231", "vp8", 264, 216, 2, 6, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.audio);
        STRU_FORMAT_INFO audio, video;
        audio.iValue1 = 44100; audio.iValue2 = 16; audio.iValue3 = 2; audio.iBitRate = 64;
        audio.SetCodecName(row.audio);
        video.iValue1 = row.w; video.iValue2 = row.h; video.iValue3 = 15; video.iBitRate = 500;
        video.SetCodecName(row.video);
        ASSERT_EQ(CChatRoomVideo::Instance().CreateMic(3, audio, video), 1);
        AvsMicAudioConf a;
        AvsMicVideoConf v;
        ASSERT_EQ(GetAvsMicAudioConf(3, &a), 1);
        ASSERT_EQ(GetAvsMicVideoConf(3, &v), 1);
        EXPECT_EQ(a.byCodecType, row.audioType);
        EXPECT_EQ(a.lSamplesPerSec, 44100);
        EXPECT_EQ(a.wKBitsPerSec, 64);
        EXPECT_EQ(a.byChannels, 2);
        EXPECT_EQ(a.byBitsPerSample, 16);
        EXPECT_EQ(v.byCodecType, row.videoType);
        EXPECT_EQ(v.bySizeType, row.sizeType);
        EXPECT_EQ(v.lBitRate, 500);
        EXPECT_EQ(v.byFramePerSecond, 15);
    }
    // A missing mic or an unknown codec leaves the caller's record alone.
    AvsMicAudioConf a;
    a.byCodecType = 9;
    a.lSamplesPerSec = 123;
    EXPECT_EQ(GetAvsMicAudioConf(4, &a), 0);
    EXPECT_EQ(GetAvsMicAudioConf(16, &a), 0);
    STRU_FORMAT_INFO speex, none;
    speex.SetCodecName("speex");
    ASSERT_EQ(CChatRoomVideo::Instance().CreateMic(5, speex, none), 1);
    EXPECT_EQ(GetAvsMicAudioConf(5, &a), 1);
    AvsMicVideoConf v;
    v.bySizeType = 8;
    EXPECT_EQ(GetAvsMicVideoConf(5, &v), 1);
    EXPECT_EQ(a.byCodecType, 9);
    EXPECT_EQ(a.lSamplesPerSec, 123);
    EXPECT_EQ(v.bySizeType, 8);
    CloseAvs();
    // Close emptied the slots.
    EXPECT_EQ(GetAvsMicAudioConf(3, &a), 0);
}

TEST(LatencyProbe, MatchesByAddressPortAndLsrAndMeasuresOnTheEngineClock)
{
    VirtualClock clock;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    peers::DatagramPeer server;
    CLatencyProbe probe;
    EXPECT_EQ(probe.Probe("127.0.0.1", server.port(), 1), 0);  // no end point yet
    probe.SetEndPoint(&endpoint);
    ASSERT_GT(probe.Probe("127.0.0.1", server.port(), 1), 0);
    ASSERT_TRUE(server.waitForCount(1, peers::kPeerWait));
    const auto sent = server.received().front().bytes;
    ASSERT_EQ(sent.size(), size_t(CLatencyProbe::REPORT_BYTES));

    // A report block (RFC 3550) whose LSR is the middle of the sent NTP time.
    peers::ByteWriter block(peers::Order::Big);
    block.u32(0).u32(0).u32(0).u32(0).raw(std::span<const uint8_t>(sent.data() + 10, 4)).u32(0);
    STRU_RECEIVER_REPORT_MSG report;
    report.pszAddress = "127.0.0.1";
    report.pBlock = block.bytes().data();

    clock.advance(37);
    struct Row { const char* address; uint16_t port; bool matches; };
    const Row rows[] = {
        {"127.0.0.1", uint16_t(server.port() + 1), false},  // another port
        {"127.0.0.2", server.port(), false},                // another address
        {"127.0.0.1", server.port(), true},
        {"127.0.0.1", server.port(), false},                // answered once only
    };
    for (const Row& row : rows) {
        report.pszAddress = row.address;
        report.usPort = row.port;
        EXPECT_EQ(probe.MatchReport(report), row.matches) << row.address << ":" << row.port;
    }
    EXPECT_EQ(report.uZero, 37u);
    EXPECT_EQ(probe.GetPendingCount(), 0u);

    // Another LSR answers nothing; Reset drops what is pending.
    ASSERT_GT(probe.Probe("127.0.0.1", server.port(), 1), 0);
    Bytes other = block.bytes();
    other[16] ^= 0xff;
    report.pBlock = other.data();
    EXPECT_FALSE(probe.MatchReport(report));
    probe.Reset();
    EXPECT_EQ(probe.GetPendingCount(), 0u);
    EXPECT_EQ(probe.Probe("127.0.0.1", server.port(), 1), 0);
    endpoint.Close();
}
