// Loss detection and resend: the receive rings' checks on a virtual clock,
// answered requests from the send rings, and the hub against a loopback
// peer (registered peers only, audio twice, the no-media alert).
#include "DatagramFormat.h"
#include "EngineLogCapture.h"
#include "VirtualClock.h"

#include "QXVideo/RTPSession/CBufferManager.h"
#include "QXVideo/RTPSession/CTransfer.h"
#include "peers/DatagramPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>

using namespace cohost;
using datagrams::Bytes;

namespace {

// Records every datagram the rings send.
class RecordingSender : public ISendPacket {
public:
    int OnSendData(const uint8_t* d, int n, const char*, uint16_t port, uint8_t) override
    {
        std::lock_guard lock(mutex);
        sent.emplace_back(d, d + n);
        ports.push_back(port);
        return n;
    }
    int OnSendDataNeedEcho(const uint8_t*, int, const char*, uint16_t, uint8_t, const SendOptions*) override { return 1; }
    int OnSendUserData(const uint8_t*, int, const char*, uint16_t, uint8_t, const SendOptions*) override { return 1; }
    void Close() override {}
    void PacketRecvProc() override {}
    int SendEcho(uint16_t, const char*, uint16_t, uint8_t) override { return 1; }

    std::mutex mutex;
    std::vector<Bytes> sent;
    std::vector<uint16_t> ports;
};

CRTP_DataFrame Frame(int type, uint16_t sequence, uint32_t timestamp, uint32_t ssrc)
{
    Bytes b = datagrams::Media(type, sequence, timestamp, ssrc);
    CRTP_DataFrame f(1024);
    std::memcpy(f.GetHeaderPtr(), b.data(), b.size());
    f.SetPayloadSize(static_cast<int>(b.size()) - 12);
    return f;
}

class RingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(manager.Initialize(&sender), 1);
        ASSERT_EQ(manager.AddEndPoint(1), 1);
        ASSERT_EQ(manager.SetEndpointIpAddr(1, "127.0.0.1", 5004, 0), 1);
        ASSERT_EQ(manager.AddRecvChannel(1, kChannel, 0, 256, true), 1);
    }
    void TearDown() override { manager.Close(); }

    // One loss check 40 ms after the last; the sequences it asked for.
    std::vector<uint16_t> Check()
    {
        const size_t before = sender.sent.size();
        clock.advance(40);
        manager.BufferWorkFunction();
        std::vector<uint16_t> asked;
        for (size_t i = before; i < sender.sent.size(); ++i) {
            const Bytes& d = sender.sent[i];
            EXPECT_EQ(d.size(), 20u);
            EXPECT_EQ(datagrams::Type(d), 105);
            EXPECT_EQ(datagrams::Ssrc(d), kChannel);
            peers::ByteReader r(std::span<const uint8_t>(d).subspan(12));
            EXPECT_EQ(r.u32(), kChannel);
            asked.push_back(r.u16());
            EXPECT_EQ(r.u16(), 0);
        }
        return asked;
    }

    static constexpr uint32_t kChannel = 77;
    VirtualClock clock;
    RecordingSender sender;
    CBufferManager manager;
};

} // namespace

TEST_F(RingFixture, AGapIsAskedForAtChecks1To9ThenGivenUp)
{
    for (uint16_t s : {10, 11, 13})
        ASSERT_EQ(manager.InsertRecvRtpFrame(Frame(96, s, s * 40u, kChannel)), 1);
    std::vector<int> checksAsking;
    for (int check = 1; check <= 12; ++check) {
        auto asked = Check();
        if (!asked.empty()) {
            EXPECT_EQ(asked, std::vector<uint16_t>{12});
            checksAsking.push_back(check);
        }
    }
    EXPECT_EQ(checksAsking, (std::vector<int>{1, 3, 5, 7, 9}));
    EXPECT_EQ(manager.FindRecvRing(kChannel)->GetSlotState(12), CRTPTransferBuffer::SLOT_GIVEN_UP);
    // It arrives late after all: stored, and never asked for again.
    EXPECT_EQ(manager.InsertRecvRtpFrame(Frame(96, 12, 480, kChannel)), 1);
    EXPECT_TRUE(Check().empty());
}

// More frames than the ring holds: the window stays five slots short of the
// ring, a gap it has passed is no longer asked for, and a gap inside it is.
TEST_F(RingFixture, AnOverflowingRingKeepsItsWindowAndForgetsPassedGaps)
{
    auto insertRange = [&](uint16_t from, uint16_t to, uint16_t skip) {
        for (uint16_t s = from; s <= to; ++s)
            if (s != skip) {
                ASSERT_EQ(manager.InsertRecvRtpFrame(Frame(96, s, s * 10u, kChannel)), 1) << s;
            }
    };
    insertRange(0, 40, 20);
    EXPECT_EQ(Check(), std::vector<uint16_t>{20});
    CRTPTransferBuffer* ring = manager.FindRecvRing(kChannel);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->GetWindowSize(), 41);

    insertRange(41, 299, 280);
    EXPECT_EQ(ring->GetWindowSize(), 256 - CRTPTransferBuffer::WINDOW_MARGIN);
    std::vector<int> checksAsking;
    for (int check = 1; check <= 12; ++check) {
        auto asked = Check();
        if (!asked.empty()) {
            EXPECT_EQ(asked, std::vector<uint16_t>{280}) << "20 left the window";
            checksAsking.push_back(check);
        }
    }
    EXPECT_EQ(checksAsking, (std::vector<int>{1, 3, 5, 7, 9}));
    // Its slot holds the frame 256 numbers on, which arrived.
    EXPECT_EQ(ring->GetSlotState(20), CRTPTransferBuffer::SLOT_PRESENT);
}

TEST_F(RingFixture, ChecksRunAtMostEvery40Ms)
{
    for (uint16_t s : {10, 12})
        manager.InsertRecvRtpFrame(Frame(96, s, 0, kChannel));
    clock.advance(39);
    manager.BufferWorkFunction();
    EXPECT_TRUE(sender.sent.empty());
    clock.advance(1);
    manager.BufferWorkFunction();
    EXPECT_EQ(sender.sent.size(), 1u);
}

TEST_F(RingFixture, LossIsDetectedAcrossTheSequenceWrap)
{
    // 65534, 65535, then 1: 0 is missing, and 1 counts as newer.
    for (uint16_t s : {65534, 65535, 1})
        ASSERT_EQ(manager.InsertRecvRtpFrame(Frame(96, s, 0xfffffff0u + s % 8, kChannel)), 1);
    EXPECT_EQ(Check(), std::vector<uint16_t>{0});
    // A frame far above 64000 while the last is small is an old one: stored,
    // without moving the window (nothing new goes missing).
    ASSERT_EQ(manager.InsertRecvRtpFrame(Frame(96, 65000, 0xfffffff0u, kChannel)), 1);
    auto asked = Check();
    EXPECT_TRUE(asked.empty() || asked == std::vector<uint16_t>{0});
}

TEST_F(RingFixture, TimestampsCompareAcrossTheirWrapAndLateFramesAreRefused)
{
    ASSERT_EQ(manager.InsertRecvRtpFrame(Frame(96, 100, 0xffffff00u, kChannel)), 1);
    // Past the 32-bit wrap: newer, not late.
    ASSERT_EQ(manager.InsertRecvRtpFrame(Frame(96, 101, 0x00000100u, kChannel)), 1);
    // More than 3000 units older than the newest: too late.
    EXPECT_EQ(manager.InsertRecvRtpFrame(Frame(96, 99, 0xfffff000u, kChannel)), 0);
    // The same frame twice: the second is refused.
    EXPECT_EQ(manager.InsertRecvRtpFrame(Frame(96, 101, 0x00000100u, kChannel)), 0);
}

TEST_F(RingFixture, RingsRefuseWhatTheyCannotPlace)
{
    // No ring for the channel.
    EXPECT_EQ(manager.InsertRecvRtpFrame(Frame(96, 1, 0, 999)), 0);
    // A ring whose end point is unknown is not made.
    EXPECT_EQ(manager.AddRecvChannel(42, 5, 0, 256, true), 0);
    // A ring that does not deliver stores but reports 0.
    ASSERT_EQ(manager.AddRecvChannel(1, 6, 1, 512, false), 1);
    EXPECT_EQ(manager.InsertRecvRtpFrame(Frame(96, 1, 0, 6)), 0);
    // Its peer without an address: no requests.
    ASSERT_EQ(manager.AddEndPoint(2), 1);
    ASSERT_EQ(manager.AddRecvChannel(2, 8, 0, 256, true), 1);
    manager.InsertRecvRtpFrame(Frame(96, 1, 0, 8));
    manager.InsertRecvRtpFrame(Frame(96, 3, 0, 8));
    EXPECT_TRUE(Check().empty());
    // Removing the end point takes its rings.
    manager.RemoveEndPoint(2);
    EXPECT_EQ(manager.FindRecvRing(8), nullptr);
}

TEST_F(RingFixture, SendRingResendsAudioTwiceAndVideoOnce)
{
    ASSERT_EQ(manager.AddSendChannel(50, 0, 128), 1);
    ASSERT_EQ(manager.AddSendChannel(51, 1, 1024), 1);
    for (uint16_t s = 1; s <= 200; ++s) {
        manager.InsertSendRtpFrame(Frame(96, s, s, 50));
        manager.InsertSendRtpFrame(Frame(96, s, s, 51));
    }
    struct Row { uint32_t channel; uint16_t sequence; size_t copies; };
    const Row rows[] = {
        {50, 200, 2},  // audio: twice
        {50, 73, 2},   // the oldest still in a 128 ring
        {50, 72, 0},   // already overwritten
        {51, 5, 1},    // video: once
        {51, 201, 0},  // never sent
        {52, 1, 0},    // no such ring
    };
    for (const Row& row : rows) {
        sender.sent.clear();
        manager.ReSendRTPFrame(1, row.channel, row.sequence, "127.0.0.1", 5004, 0);
        ASSERT_EQ(sender.sent.size(), row.copies) << row.channel << "/" << row.sequence;
        for (const Bytes& d : sender.sent)
            EXPECT_EQ(datagrams::Sequence(d), row.sequence);
    }
}

namespace {

struct Alerts {
    static void Proc(void* user, int type, void* message)
    {
        auto* self = static_cast<Alerts*>(user);
        std::lock_guard lock(self->mutex);
        self->types.push_back(type);
        self->frames.push_back(*static_cast<int64_t*>(message));
        self->changed.notify_all();
    }
    size_t count()
    {
        std::lock_guard lock(mutex);
        return types.size();
    }
    bool waitFor(size_t n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, peers::kPeerWait, [&] { return types.size() >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> types;
    std::vector<int64_t> frames;
};

struct Delivered {
    static int Proc(void* user, const uint8_t* d, int n, const char*, uint16_t, uint8_t)
    {
        auto* self = static_cast<Delivered*>(user);
        std::lock_guard lock(self->mutex);
        self->items.emplace_back(d, d + n);
        return 1;
    }
    std::mutex mutex;
    std::vector<Bytes> items;
};

class HubFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        transfer.SetDataProc(&Delivered::Proc, &delivered);
        transfer.SetMediaMsgProc(&Alerts::Proc, &alerts);
        ASSERT_EQ(transfer.Initialize("127.0.0.1", 0), 1);
        port = transfer.GetRtpBindedPort();
        ASSERT_GE(port, 4410);
        ASSERT_LT(port, 4460);
        ASSERT_EQ(transfer.AddEndpoint(1), 1);
        ASSERT_EQ(transfer.SetEndpointIpAddr(1, "127.0.0.1", peer.port(), 0), 1);
    }
    void TearDown() override { transfer.StopProcess(); }

    // Waits until the hub has handled everything the peer sent before: a
    // PT 104 with an echo request comes back as an echo.
    void Settle(peers::DatagramPeer& from, uint16_t marker)
    {
        from.send(datagrams::EchoRequested(104, marker, ""), port);
        for (size_t n = 1;; ++n) {
            ASSERT_TRUE(from.waitForCount(n, peers::kPeerWait));
            const auto got = from.received();
            if (datagrams::Type(got[n - 1].bytes) == 110 && datagrams::Sequence(got[n - 1].bytes) == marker)
                return;
        }
    }

    VirtualClock clock;
    peers::DatagramPeer peer;
    Delivered delivered;
    Alerts alerts;
    CTransfer transfer;
    uint16_t port = 0;
};

} // namespace

TEST_F(HubFixture, MediaGapIsAskedForFromThePeer)
{
    ASSERT_EQ(transfer.AddRecvChannel(1, 300, 0, 256, 0), 1);
    for (uint16_t s : {10, 11, 13})
        peer.send(datagrams::Media(96, s, s * 20u, 300), port);
    Settle(peer, 9000);
    // The time work thread checks on the virtual clock.
    for (int i = 0; i < 3 && peer.count() < 2; ++i) {
        clock.advance(41);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(peer.waitForCount(2, peers::kPeerWait));
    const auto got = peer.received();
    EXPECT_EQ(got[1].bytes, datagrams::LostRequest(300, 12));
    // The three media frames went on to the session.
    std::lock_guard lock(delivered.mutex);
    EXPECT_GE(delivered.items.size(), 3u);
}

TEST_F(HubFixture, AudioRequestGetsTwoResendsAndSpoofedRequestsNothing)
{
    ASSERT_EQ(transfer.AddSendChannel(55, 0, 128), 1);
    CRTP_DataFrame f = Frame(96, 700, 1, 55);
    ASSERT_EQ(transfer.SendRtpData("127.0.0.1", peer.port(), 0, f), 1);
    ASSERT_TRUE(peer.waitForCount(1, peers::kPeerWait));

    // A request from an address no end point has: nothing comes back.
    peers::DatagramPeer spoofer;
    spoofer.send(datagrams::LostRequest(55, 700), port);
    Settle(spoofer, 9001);
    EXPECT_EQ(spoofer.count(), 1u); // only the settling echo

    peer.send(datagrams::LostRequest(55, 700), port);
    Settle(peer, 9002);
    const auto got = peer.received();
    ASSERT_EQ(got.size(), 4u); // the frame, two resends, the echo
    EXPECT_EQ(got[1].bytes, got[0].bytes);
    EXPECT_EQ(got[2].bytes, got[0].bytes);

    // A request whose payload is not 8 bytes is dropped.
    peer.clear();
    peer.send(datagrams::LostRequest(55, 700, 7), port);
    Settle(peer, 9003);
    EXPECT_EQ(peer.count(), 1u);
}

TEST_F(HubFixture, ResendRequestsAreRateLimitedPerPeer)
{
    ASSERT_EQ(transfer.AddSendChannel(56, 1, 1024), 1);
    CRTP_DataFrame f = Frame(96, 5, 1, 56);
    ASSERT_EQ(transfer.SendRtpData("127.0.0.1", peer.port(), 0, f), 1);
    ASSERT_TRUE(peer.waitForCount(1, peers::kPeerWait));
    peer.clear();
    // In batches, each settled, so no request is lost in the socket's buffer.
    const int batches = 10, perBatch = CBufferManager::MAX_RESEND_REQUESTS_PER_SECOND / 8;
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < perBatch; ++i)
            peer.send(datagrams::LostRequest(56, 5), port);
        Settle(peer, static_cast<uint16_t>(9004 + b));
    }
    auto resends = [&] {
        size_t n = 0;
        for (const auto& d : peer.received())
            n += datagrams::Type(d.bytes) == 96;
        return n;
    };
    // Within one second of the virtual clock only the allowance is answered.
    EXPECT_EQ(resends(), static_cast<size_t>(CBufferManager::MAX_RESEND_REQUESTS_PER_SECOND));
    // The next second brings a fresh allowance.
    clock.advance(1000);
    peer.send(datagrams::LostRequest(56, 5), port);
    Settle(peer, 9100);
    EXPECT_EQ(resends(), static_cast<size_t>(CBufferManager::MAX_RESEND_REQUESTS_PER_SECOND) + 1);
}

TEST_F(HubFixture, NoMediaAlertEveryFiveSecondsOnlyWhileReceiveChannelsExist)
{
    // No receive channel: windows pass without an alert.
    clock.advance(5001);
    Settle(peer, 9100);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(alerts.count(), 0u);

    ASSERT_EQ(transfer.AddRecvChannel(1, 301, 0, 256, 0), 1);
    clock.advance(5001);
    ASSERT_TRUE(alerts.waitFor(1));
    clock.advance(5001);
    ASSERT_TRUE(alerts.waitFor(2));
    {
        std::lock_guard lock(alerts.mutex);
        EXPECT_EQ(alerts.types[0], MEDIA_MSG_NO_MEDIA);
        EXPECT_EQ(alerts.frames[0], 0);
    }

    // Media arriving (more than 4 frames in the window) silences it.
    for (uint16_t s = 1; s <= 6; ++s)
        peer.send(datagrams::Media(96, s, s, 301), port);
    Settle(peer, 9101);
    const size_t before = alerts.count();
    clock.advance(5001);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(alerts.count(), before);

    ASSERT_EQ(transfer.RemoveRecvChannel(301, 0), 1);
    clock.advance(5001);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(alerts.count(), before);
}

TEST(Hub, InitializeTriesFiftyPortsFromTheBase)
{
    // Hold the base port: the hub takes the next.
    peers::DatagramPeer holder;
    const uint16_t held = holder.port();
    CTransfer transfer;
    ASSERT_EQ(transfer.Initialize("127.0.0.1", held), 1);
    EXPECT_EQ(transfer.GetRtpBindedPort(), held + 1);
    EXPECT_EQ(transfer.GetSocksBindedPort(), held + 1);
    transfer.StopProcess();
}

TEST(Hub, ClosedHubRefusesAndOpeningTwiceKeepsOneTransfer)
{
    EngineLogCapture log;
    CQXTransfer hub;
    EXPECT_EQ(hub.AddEndPoint(1), 0);
    EXPECT_EQ(hub.SendUserData("127.0.0.1", 9, 0, reinterpret_cast<const uint8_t*>("x"), 1, 1, 1), 0);
    EXPECT_TRUE(log.contains("CQXTransfer::SendUserData: CDataTransfer is not open."));
    EXPECT_EQ(hub.Open(nullptr), 0);

    ITransport* p = nullptr;
    CreateTransport("UDP", &p);
    IUDP* socket = p->AsUDP();
    ASSERT_EQ(socket->CreateUDP(), 1);
    ASSERT_EQ(socket->Bind("127.0.0.1", 0), 1);
    ASSERT_EQ(hub.Open(socket), 1);
    CRTPDataTransfer* first = hub.GetDataTransfer();
    EXPECT_EQ(hub.Open(socket), 1);
    EXPECT_EQ(hub.GetDataTransfer(), first);
    EXPECT_TRUE(log.contains("CQXTransfer::Open: 重复的打开操作"));
    hub.Close();
    EXPECT_EQ(first == nullptr, false);
    EXPECT_EQ(hub.GetDataTransfer(), nullptr);
    socket->Release();
}
