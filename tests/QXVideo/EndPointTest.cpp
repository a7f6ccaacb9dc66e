// The end point's own rules: one open at a time, the media message and the
// socket error callbacks kept apart, the control payloads handed to the data
// callback, channel ids from the engine's generator, and a receive channel
// removed by the API while a goodbye for it arrives.
#include "ChannelInfos.h"
#include "DatagramFormat.h"
#include "EngineLogCapture.h"
#include "TsharkRows.h"
#include "VirtualClock.h"

#include "QXVideo/EngineRandom.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CRtpSession.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "peers/DatagramPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace cohost;

namespace {

// Copies what a media message callback is handed (the records live on the
// raising thread's stack).
class MessageRecorder {
public:
    struct Message {
        int type;
        uint32_t channel;   // type 2
        float localLoss;    // type 2
        int32_t index;      // type 8
        int64_t value;      // type 8
    };
    static void Proc(void* user, int type, void* message)
    {
        auto* self = static_cast<MessageRecorder*>(user);
        Message m{type, 0, 0, 0, 0};
        if (type == MEDIA_MSG_CHANNEL_STATS) {
            const auto* stats = static_cast<const STRU_CHANNEL_STATS*>(message);
            m.channel = stats->uChannelID;
            m.localLoss = stats->fLocalLoss;
        } else if (type == MEDIA_MSG_PACKET_COUNTERS) {
            const auto* counter = static_cast<const STRU_PACKET_COUNTER_MSG*>(message);
            m.index = counter->iIndex;
            m.value = counter->i64Value;
        }
        std::lock_guard lock(self->m_mutex);
        self->m_messages.push_back(m);
        self->m_changed.notify_all();
    }
    std::vector<Message> ofType(int type) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Message> out;
        for (const Message& m : m_messages)
            if (m.type == type)
                out.push_back(m);
        return out;
    }
    bool waitForType(int type, size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, peers::kPeerWait, [&] {
            return size_t(std::count_if(m_messages.begin(), m_messages.end(),
                                        [type](const Message& m) { return m.type == type; }))
                >= count;
        });
    }
    size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Message> m_messages;
};

// What the session hands the data callback.
class ControlRecorder {
public:
    struct Call {
        std::string payload;
        int lengthOrSequence;
        std::string sender;
        uint16_t port;
        int type;
    };
    static void Proc(void* user, const uint8_t* payload, int lengthOrSequence, const char* address, uint16_t port,
                     uint8_t, int type)
    {
        auto* self = static_cast<ControlRecorder*>(user);
        // PT 106 passes its sequence number where the length would be: its
        // payload is read up to the datagram's end by the test instead.
        const int bytes = type == CRtpSession::PT_CONTROL ? lengthOrSequence : 3;
        std::lock_guard lock(self->m_mutex);
        self->m_calls.push_back({std::string(reinterpret_cast<const char*>(payload), size_t(bytes)), lengthOrSequence,
                                 address ? address : "", port, type});
        self->m_changed.notify_all();
    }
    bool waitForCount(size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, peers::kPeerWait, [&] { return m_calls.size() >= n; });
    }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Call> m_calls;
};

} // namespace

TEST(EndPoint, OpeningAnOpenEndPointIsRefusedAndKeepsTheFirstOpen)
{
    EngineLogCapture log;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    uint16_t first = 0;
    ASSERT_EQ(endpoint.GetRtpBindedPort(first), 1);
    EXPECT_FALSE(endpoint.Open(0));
    EXPECT_TRUE(log.contains("CEndPoint::Open: the endpoint is already open!"));
    EXPECT_TRUE(endpoint.IsOpen());
    uint16_t still = 0;
    ASSERT_EQ(endpoint.GetRtpBindedPort(still), 1);
    EXPECT_EQ(still, first) << "the first transfer stays in place";
    endpoint.Close();
    EXPECT_TRUE(endpoint.Open(0)) << "after a close it opens again";
}

// Statistics (type 2, every 2 s of engine time) and packet counters (type 8,
// at most once a second, with the next media frame) go to the media message
// callback; a socket error handler set afterwards does not take them over.
TEST(EndPoint, MediaMessagesReachTheirCallbackNotTheSocketErrorOne)
{
    VirtualClock clock;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    MessageRecorder media, errors;
    endpoint.SetMediaMsgProc(&MessageRecorder::Proc, &media);
    endpoint.SetSocketErrProc(&MessageRecorder::Proc, &errors);
    ASSERT_EQ(endpoint.AddEndpoint(1), 1);
    ASSERT_EQ(endpoint.SetEndpointIpAddr(1, "127.0.0.1", 9, 0), 1);
    ASSERT_EQ(endpoint.SetEndpointCapability(1, 3), 1);
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0x100, CRecvChannel::DEVICE_AUDIO, AudioRecvInfo(0), 1), 1);
    SendChannelInfo send = AudioSendInfo();
    ASSERT_EQ(endpoint.CreateSendChannelWithID(0x200, CSendChannel::TYPE_AUDIO, send), 0x200u);
    CRtpSession& session = *endpoint.GetSession();

    // Within the first second a media frame raises no counters.
    const auto frame = datagrams::Media(96, 1, 0, 0x100);
    EXPECT_EQ(session.RecvData(frame.data(), int(frame.size()), "127.0.0.1", 9, 0), 1);
    EXPECT_TRUE(media.ofType(MEDIA_MSG_PACKET_COUNTERS).empty());
    clock.advance(1001);
    EXPECT_EQ(session.RecvData(frame.data(), int(frame.size()), "127.0.0.1", 9, 0), 1);
    const auto counters = media.ofType(MEDIA_MSG_PACKET_COUNTERS);
    ASSERT_EQ(counters.size(), size_t(CRtpSession::COUNTERS));
    for (int i = 0; i < CRtpSession::COUNTERS; ++i)
        EXPECT_EQ(counters[size_t(i)].index, i);
    EXPECT_EQ(counters[0].value, 2) << "every datagram, this one included";
    EXPECT_EQ(counters[1].value, 1) << "peer 1's audio before this frame";
    EXPECT_EQ(counters[2].value, 0) << "peer 1's video";

    // The RTCP thread follows the engine clock to 2 s: one type 2 per channel.
    clock.advance(999);
    ASSERT_TRUE(media.waitForType(MEDIA_MSG_CHANNEL_STATS, 2));
    const auto stats = media.ofType(MEDIA_MSG_CHANNEL_STATS);
    ASSERT_EQ(stats.size(), 2u);
    EXPECT_EQ(stats[0].channel, 0x100u) << "receive channels first";
    EXPECT_EQ(stats[0].localLoss, 0.0f);
    EXPECT_EQ(stats[1].channel, 0x200u);
    EXPECT_EQ(stats[1].localLoss, -1.0f) << "a send channel has no local loss";
    endpoint.Close();
    EXPECT_EQ(errors.count(), 0u);
}

// PT 104 carries its payload and length, PT 106 its sequence number in the
// length's place; other types up to 109 reach no callback.
TEST(EndPoint, ControlPayloadsFromTheSocketReachTheDataCallback)
{
    peers::DatagramPeer server;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    uint16_t port = 0;
    ASSERT_EQ(endpoint.GetRtpBindedPort(port), 1);
    ControlRecorder control;
    endpoint.SetDealDataProc(&ControlRecorder::Proc, &control);

    const struct {
        datagrams::Bytes datagram;
        bool delivered;
        std::string payload;
        int lengthOrSequence;
        int type;
        const char* why;
    } rows[] = {
        {datagrams::Media(104, 5, 0, 0, "abc"), true, "abc", 3, 104, "user data: payload and its length"},
        {datagrams::EchoRequested(104, 6, "ctl"), true, "ctl", 3, 104, "past the 16-byte header of an echo request"},
        {datagrams::Media(106, 77, 0, 0, "xyz"), true, "xyz", 77, 106, "session data: the sequence number"},
        {datagrams::Media(107, 8, 0, 0, "nop"), false, "", 0, 0, "no meaning: nothing"},
        {datagrams::Media(100, 9, 0, 0, "sr!"), false, "", 0, 0, "an engine sender report is only logged"},
    };
    size_t expected = 0;
    for (const auto& row : rows) {
        ASSERT_TRUE(server.send(row.datagram, port)) << row.why;
        if (!row.delivered)
            continue;
        ++expected;
        ASSERT_TRUE(control.waitForCount(expected)) << row.why;
        const auto call = control.calls()[expected - 1];
        EXPECT_EQ(call.payload, row.payload) << row.why;
        EXPECT_EQ(call.lengthOrSequence, row.lengthOrSequence) << row.why;
        EXPECT_EQ(call.type, row.type) << row.why;
        EXPECT_EQ(call.sender, "127.0.0.1") << row.why;
        EXPECT_EQ(call.port, server.port()) << row.why;
    }
    // A last PT 104 behind the silent ones: had they reached the callback,
    // they would stand before it.
    ASSERT_TRUE(server.send(datagrams::Media(104, 10, 0, 0, "end"), port));
    ASSERT_TRUE(control.waitForCount(expected + 1));
    EXPECT_EQ(control.calls().size(), expected + 1);
    EXPECT_EQ(control.calls().back().payload, "end");
    endpoint.Close();
}

// Channel ids come from the engine's own generator: the process's rand() is
// neither read nor reseeded, ids made within one millisecond differ, and a
// test can seed the generator for a known id.
TEST(EndPoint, ChannelIdsComeFromTheEnginesGenerator)
{
    VirtualClock clock; // held still: every channel is made in the same millisecond
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    std::srand(7);
    const int untouched[2] = {std::rand(), std::rand()};
    std::srand(7);
    std::set<uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        SendChannelInfo info = AudioSendInfo();
        const uint32_t id = endpoint.CreateSendChannel(CSendChannel::TYPE_AUDIO, info);
        ASSERT_NE(id, 0u);
        ids.insert(id);
        ASSERT_EQ(endpoint.RemoveSendChannel(id), 1);
    }
    EXPECT_EQ(std::rand(), untouched[0]);
    EXPECT_EQ(std::rand(), untouched[1]);
    EXPECT_EQ(ids.size(), 4u);

    EngineRandom::Seed(42);
    const uint32_t known = EngineRandom::ChannelId();
    EngineRandom::Seed(42);
    SendChannelInfo info = AudioSendInfo();
    EXPECT_EQ(endpoint.CreateSendChannel(CSendChannel::TYPE_AUDIO, info), known);
    endpoint.Close();
}

// The API removes a receive channel while a goodbye for the same channel
// arrives on the receive thread: one of them frees it, the other finds
// nothing, and neither touches it after it is gone (ThreadSanitizer and
// AddressSanitizer watch the rounds).
TEST(EndPoint, RemovingAChannelWhileItsGoodbyeArrivesIsSafe)
{
    EngineLogCapture log;
    peers::DatagramPeer owner;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    ASSERT_EQ(endpoint.AddEndpoint(1), 1);
    ASSERT_EQ(endpoint.SetEndpointIpAddr(1, "127.0.0.1", owner.port(), 0), 1);
    ASSERT_EQ(endpoint.SetEndpointCapability(1, 3), 1);
    CRtpSession& session = *endpoint.GetSession();
    const auto goodbye = datagrams::Header(103, 1, 0, 0xABCD);
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0xABCD, CRecvChannel::DEVICE_AUDIO, AudioRecvInfo(round % 14), 1),
                  1);
        std::barrier start(2);
        std::thread receiver([&] {
            start.arrive_and_wait();
            session.RecvData(goodbye.data(), int(goodbye.size()), "127.0.0.1", owner.port(), 0);
        });
        start.arrive_and_wait();
        EXPECT_EQ(endpoint.RemoveRecvChannelNew(0xABCD, 1, 1), 1);
        receiver.join();
        ASSERT_EQ(session.RecvChannelCount(), 0u) << "round " << round;
    }
    endpoint.Close();
}

namespace {
// The goodbye the probe lets in between the end point's lookup of a channel
// and its use of what it found.
struct GoodbyeBetween {
    CRtpSession* pSession = nullptr;
    std::vector<uint8_t> goodbye;
    uint16_t usPort = 0;
    std::thread::id finder;
    std::thread receiver;
    bool bLockHeldAcrossLookup = false;
};
// Atomic: the goodbye's own lookup on the receiver thread reads it while the
// test thread clears it.
std::atomic<GoodbyeBetween*> g_pBetween{nullptr};

void LetTheGoodbyeIn(uint32_t)
{
    GoodbyeBetween* pBetween = g_pBetween.load();
    if (pBetween == nullptr || std::this_thread::get_id() != pBetween->finder)
        return;
    g_pBetween.store(nullptr);  // only the first lookup
    // Whether the finder still holds the receive-channel lock: if it does, the
    // goodbye waits for it; if not, the goodbye is let run to its end here,
    // which frees the channel under the finder's feet.
    bool bFree = false;
    std::thread([&] {
        bFree = pBetween->pSession->RecvChannelMutex().try_lock();
        if (bFree)
            pBetween->pSession->RecvChannelMutex().unlock();
    }).join();
    pBetween->bLockHeldAcrossLookup = !bFree;
    pBetween->receiver = std::thread([pBetween] {
        pBetween->pSession->RecvData(pBetween->goodbye.data(), int(pBetween->goodbye.size()), "127.0.0.1",
                                     pBetween->usPort, 0);
    });
    if (bFree)
        pBetween->receiver.join();
}
}  // namespace

// The same race, made certain: the goodbye arrives exactly between the lookup
// and the use of the channel found.
TEST(EndPoint, AGoodbyeRightAfterTheLookupWaitsForTheRemoval)
{
    EngineLogCapture log;
    peers::DatagramPeer owner;
    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    ASSERT_EQ(endpoint.AddEndpoint(1), 1);
    ASSERT_EQ(endpoint.SetEndpointIpAddr(1, "127.0.0.1", owner.port(), 0), 1);
    ASSERT_EQ(endpoint.SetEndpointCapability(1, 3), 1);
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0xABCD, CRecvChannel::DEVICE_AUDIO, AudioRecvInfo(3), 1), 1);
    const auto goodbye = datagrams::Header(103, 1, 0, 0xABCD);
    GoodbyeBetween between;
    between.pSession = endpoint.GetSession();
    between.goodbye.assign(goodbye.begin(), goodbye.end());
    between.usPort = owner.port();
    between.finder = std::this_thread::get_id();
    g_pBetween = &between;
    CRtpSession::SetRecvLookupProbe(&LetTheGoodbyeIn);
    EXPECT_EQ(endpoint.RemoveRecvChannelNew(0xABCD, 1, 1), 1);
    CRtpSession::SetRecvLookupProbe(nullptr);
    g_pBetween = nullptr;
    if (between.receiver.joinable())
        between.receiver.join();
    EXPECT_TRUE(between.bLockHeldAcrossLookup);
    EXPECT_EQ(between.pSession->RecvChannelCount(), 0u);
    endpoint.Close();
}
