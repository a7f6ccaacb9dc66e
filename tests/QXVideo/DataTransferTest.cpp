// The datagram transfer against a loopback peer: what each kind of received
// datagram becomes, echoes, numbering, and timed resends on a virtual clock.
#include "DatagramFormat.h"
#include "EngineLogCapture.h"
#include "VirtualClock.h"

#include "QXVideo/QXSocket/CUDP.h"
#include "QXVideo/RTPSession/CRTPDataTransfer.h"
#include "peers/DatagramPeer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace cohost;
using datagrams::Bytes;

namespace {

// Records what the transfer hands upward.
class RecordingEvents : public ISocketEvent {
public:
    struct Item {
        bool frame;       // OnRecvRtpData (true) or OnRecvData (false)
        int type;
        int payloadSize;
        Bytes bytes;
    };
    void OnRecvRtpData(CRTP_DataFrame& f, const char*, uint16_t, uint8_t) override
    {
        add({true, f.GetPayloadType(), f.GetPayloadSize(), Bytes(f.GetHeaderPtr(), f.GetHeaderPtr() + f.GetFrameSize())});
    }
    void OnRecvData(const uint8_t* d, int n, const char*, uint16_t, uint8_t) override
    {
        add({false, d[1], n, Bytes(d, d + n)});
    }
    std::vector<Item> items()
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    bool waitForCount(size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, peers::kPeerWait, [&] { return m_items.size() >= n; });
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_items.clear();
    }

private:
    void add(Item item)
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(item));
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Item> m_items;
};

// A UDP socket bound to a free loopback port, with the transfer opened on it.
void OpenOnLoopback(CRTPDataTransfer& transfer, ISocketEvent& events, IUDP*& socket)
{
    ITransport* p = nullptr;
    CreateTransport("UDP", &p);
    socket = p->AsUDP();
    ASSERT_EQ(socket->CreateUDP(), 1);
    ASSERT_EQ(socket->Bind("127.0.0.1", 0), 1);
    ASSERT_EQ(transfer.Open(&events, socket), 1);
}

class TransferFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenOnLoopback(transfer, events, socket));
    }
    void TearDown() override
    {
        transfer.Close();
        socket->Release();
    }
    uint16_t port() const { return socket->GetBindPort(); }
    // Sends a PT 104 datagram asking for an echo and waits for that echo: by
    // then everything the peer sent before has been handled.
    void Settle(uint16_t marker)
    {
        peer.send(datagrams::EchoRequested(104, marker, ""), port());
        for (size_t n = 1;; ++n) {
            ASSERT_TRUE(peer.waitForCount(n, peers::kPeerWait)) << "no echo of the settling datagram";
            if (datagrams::Sequence(peer.received()[n - 1].bytes) == marker)
                return;
        }
    }

    VirtualClock clock;
    peers::DatagramPeer peer;
    RecordingEvents events;
    IUDP* socket = nullptr;
    CRTPDataTransfer transfer{12345u};
};

} // namespace

TEST_F(TransferFixture, ReceiveTable)
{
    struct Row {
        const char* why;
        Bytes datagram;
        int upward;      // 0 nothing, 1 a frame, 2 raw bytes
        int payloadSize; // of the frame, or the raw length
        bool echo;       // answered with a 20-byte echo
    };
    Bytes eleven = datagrams::Header(104, 1);
    eleven.pop_back();
    Bytes rtcp = peers::ByteWriter(peers::Order::Big).u8(0x80).u8(201).u16(2).u32(0x01020304).u32(0).take();
    const Row rows[] = {
        {"11 bytes are shorter than any header", eleven, 0, 0, false},
        {"12 bytes: user data with an empty payload", datagrams::Header(104, 2), 1, 0, false},
        {"user data with M and X wants an echo", datagrams::EchoRequested(104, 3, "ctl"), 1, 3, true},
        {"user data with only M wants none", [] { auto b = datagrams::Header(104, 4, 0, 0, true); b.push_back('x'); return b; }(), 1, 1, false},
        {"user data with only X wants none", [] { auto b = datagrams::Header(104, 5, 0, 0, false, true); b.insert(b.end(), {0, 0, 0, 0}); return b; }(), 1, 0, false},
        {"an echo is consumed", datagrams::Echo(6), 0, 0, false},
        {"echo-requested data is echoed, never delivered", datagrams::EchoRequested(110, 7, "data"), 0, 0, true},
        {"raw RTCP receiver report goes up unparsed", rtcp, 2, 12, false},
        {"PT 106 session data is a frame", datagrams::Media(106, 8, 0, 0, "s"), 1, 1, false},
        {"a CSRC list longer than the datagram is dropped", datagrams::Header(104, 9, 0, 0, false, false, 3), 0, 0, false},
    };
    uint16_t marker = 1000;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        events.clear();
        peer.clear();
        ASSERT_TRUE(peer.send(row.datagram, port()));
        Settle(++marker);
        auto items = events.items();
        // The settling datagram itself arrives last.
        ASSERT_FALSE(items.empty());
        items.pop_back();
        if (row.upward == 0) {
            EXPECT_TRUE(items.empty());
        } else {
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].frame, row.upward == 1);
            EXPECT_EQ(items[0].payloadSize, row.payloadSize);
        }
        const auto back = peer.received();
        ASSERT_EQ(back.size(), row.echo ? 2u : 1u);
        if (row.echo) {
            EXPECT_EQ(back[0].bytes, datagrams::Echo(datagrams::Sequence(row.datagram)));
            EXPECT_EQ(back[0].bytes.size(), 20u);
        }
    }
}

TEST_F(TransferFixture, EchoRequestedDataPassesTheDuplicateFilterOncePerSender)
{
    EngineLogCapture log;
    for (int i = 0; i < 3; ++i)
        peer.send(datagrams::EchoRequested(110, 42, "x"), port());
    Settle(2000);
    // Echoed every time, even as a duplicate.
    EXPECT_EQ(peer.count(), 4u);
}

TEST_F(TransferFixture, SequenceNumbersStartBelow10000AndWrap)
{
    // The first number comes from the seeded generator: 1 to 10000.
    const uint16_t first = transfer.NextSequence();
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 10000);
    CRTPDataTransfer same{12345u};
    EXPECT_EQ(same.NextSequence(), first);
    uint16_t last = first;
    for (int i = 0; i < 70000; ++i) {
        uint16_t next = transfer.NextSequence();
        EXPECT_EQ(next, static_cast<uint16_t>(last + 1));
        last = next;
        if (HasFailure())
            break;
    }
}

TEST_F(TransferFixture, TenCopiesNowThenAt800And1600MsAndNoneAfterTheEcho)
{
    const SendOptions options{10, 3, 800};
    const uint8_t control[] = {'m', 'i', 'c'};
    ASSERT_EQ(transfer.OnSendUserData(control, 3, "127.0.0.1", peer.port(), 0, &options), 1);
    ASSERT_TRUE(peer.waitForCount(10, peers::kPeerWait));
    const auto first = peer.received();
    for (const auto& d : first) {
        EXPECT_EQ(d.bytes, first[0].bytes);
        EXPECT_EQ(datagrams::Type(d.bytes), 104);
        EXPECT_TRUE(datagrams::Marker(d.bytes));
        EXPECT_TRUE(datagrams::Extension(d.bytes));
        EXPECT_EQ(d.bytes.size(), 16u + 3u);
    }
    EXPECT_EQ(transfer.GetReSendManager().GetPendingCount(), 1u);

    // Nothing before the interval has passed (passes act 300 ms apart).
    clock.advance(500);
    transfer.TransferWorkFunction();
    EXPECT_EQ(peer.count(), 10u);
    clock.advance(301);
    transfer.TransferWorkFunction();
    ASSERT_TRUE(peer.waitForCount(20, peers::kPeerWait));
    clock.advance(801);
    transfer.TransferWorkFunction();
    ASSERT_TRUE(peer.waitForCount(30, peers::kPeerWait));
    // Three tries used: the record is gone.
    EXPECT_EQ(transfer.GetReSendManager().GetPendingCount(), 0u);
    clock.advance(5000);
    transfer.TransferWorkFunction();
    EXPECT_EQ(peer.count(), 30u);

    // Again, but the peer echoes: no resend follows.
    peer.clear();
    ASSERT_EQ(transfer.OnSendUserData(control, 3, "127.0.0.1", peer.port(), 0, &options), 1);
    ASSERT_TRUE(peer.waitForCount(10, peers::kPeerWait));
    peer.send(datagrams::Echo(datagrams::Sequence(peer.received()[0].bytes)), port());
    const auto deadline = std::chrono::steady_clock::now() + peers::kPeerWait;
    while (transfer.GetReSendManager().GetPendingCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(transfer.GetReSendManager().GetPendingCount(), 0u);
    clock.advance(801);
    transfer.TransferWorkFunction();
    EXPECT_EQ(peer.count(), 10u);
}

TEST_F(TransferFixture, TriesDecideEchoAndResends)
{
    struct Row { SendOptions options; bool marked; size_t pending; };
    const Row rows[] = {
        {{1, 1, 800}, false, 0},  // one try: no echo asked, nothing kept
        {{2, 2, 800}, true, 1},   // two tries: echo asked, resent once
        {{0, 3, 800}, true, 1},   // no copies: nothing sent now, still kept
    };
    for (const Row& row : rows) {
        peer.clear();
        const size_t before = transfer.GetReSendManager().GetPendingCount();
        ASSERT_EQ(transfer.OnSendUserData(reinterpret_cast<const uint8_t*>("x"), 1, "127.0.0.1", peer.port(), 0, &row.options), 1);
        EXPECT_EQ(transfer.GetReSendManager().GetPendingCount() - before, row.pending);
        if (row.options.iCopies > 0) {
            ASSERT_TRUE(peer.waitForCount(static_cast<size_t>(row.options.iCopies), peers::kPeerWait));
            EXPECT_EQ(datagrams::Marker(peer.received()[0].bytes), row.marked);
        }
    }
    // Control data over 1024 bytes is refused.
    std::vector<uint8_t> big(1025, 1);
    EXPECT_EQ(transfer.OnSendUserData(big.data(), 1025, "127.0.0.1", peer.port(), 0, nullptr), 0);
    EXPECT_EQ(transfer.OnSendDataNeedEcho(big.data(), 1025, "127.0.0.1", peer.port(), 0, nullptr), 0);
}

// Every kind of datagram the transfer builds, byte for byte as a peer reads
// it: the header the tests write by hand followed by the payload as given.
TEST_F(TransferFixture, SentDatagramsAreTheHeaderFollowedByThePayload)
{
    const std::string longest(1024, 'z');
    struct Row {
        const char* why;
        int type;          // 104 user data, 110 echo-requested data
        SendOptions options;
        std::string payload;
        bool echoRequest;  // M, X and the empty extension
    };
    const Row rows[] = {
        {"user data sent once", 104, {1, 1, 800}, "mic", false},
        {"user data with an empty payload", 104, {1, 1, 800}, "", false},
        {"the longest user data", 104, {1, 1, 800}, longest, false},
        {"user data asking for an echo", 104, {1, 2, 800}, "ctl", true},
        {"echo-requested data", 110, {1, 1, 800}, "ab", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        peer.clear();
        const uint16_t sequence = static_cast<uint16_t>(transfer.NextSequence() + 1);
        const auto* data = reinterpret_cast<const uint8_t*>(row.payload.data());
        const int length = static_cast<int>(row.payload.size());
        ASSERT_EQ(row.type == 104
                      ? transfer.OnSendUserData(data, length, "127.0.0.1", peer.port(), 0, &row.options)
                      : transfer.OnSendDataNeedEcho(data, length, "127.0.0.1", peer.port(), 0, &row.options),
                  1);
        ASSERT_TRUE(peer.waitForCount(1, peers::kPeerWait));
        Bytes expected = row.echoRequest ? datagrams::EchoRequested(row.type, sequence, row.payload)
                                         : datagrams::Media(row.type, sequence, 0, 0, row.payload);
        EXPECT_EQ(peer.received()[0].bytes, expected);
    }
}

// The lines written for every datagram received are dropped unless detail
// lines are on; the datagram is handed up either way.
TEST_F(TransferFixture, PerDatagramLinesOnlyWhenDetailIsOn)
{
    const bool before = EngineLogDetailOn();
    for (const bool detail : {false, true}) {
        SCOPED_TRACE(detail ? "detail on" : "detail off");
        SetEngineLogDetail(detail);
        EngineLogCapture log;
        events.clear();
        peer.send(datagrams::Media(104, 77, 0, 0, "u"), port());
        ASSERT_TRUE(events.waitForCount(1));
        EXPECT_EQ(log.count("收到RtpFrame数据"), detail ? 1u : 0u);
    }
    SetEngineLogDetail(before);
}

TEST_F(TransferFixture, EchoRequestedPt110IsKeptBeforeItIsSent)
{
    const SendOptions options{1, 1, 800};
    ASSERT_EQ(transfer.OnSendDataNeedEcho(reinterpret_cast<const uint8_t*>("ab"), 2, "127.0.0.1", peer.port(), 0, &options), 1);
    ASSERT_TRUE(peer.waitForCount(1, peers::kPeerWait));
    EXPECT_EQ(datagrams::Type(peer.received()[0].bytes), 110);
    EXPECT_EQ(transfer.GetReSendManager().GetPendingCount(), 1u);
    // One try: dropped at the first pass without a resend.
    clock.advance(301);
    transfer.TransferWorkFunction();
    EXPECT_EQ(transfer.GetReSendManager().GetPendingCount(), 0u);
}

TEST(ReSendManager, RefusesLongDatagramsAndWorksOnlyWhileOpen)
{
    CReSendManager manager;
    std::vector<uint8_t> data(2049);
    EXPECT_EQ(manager.InsertReSendPacket(data.data(), 100, "127.0.0.1", 1, 0, 1, SendOptions{}), 0);
    manager.Initialize(nullptr);
    EXPECT_EQ(manager.InsertReSendPacket(data.data(), 2049, "127.0.0.1", 1, 0, 1, SendOptions{}), 0);
    EXPECT_EQ(manager.InsertReSendPacket(data.data(), 2048, "127.0.0.1", 1, 0, 1, SendOptions{}), 1);
    // The same key replaces the record.
    EXPECT_EQ(manager.InsertReSendPacket(data.data(), 10, "127.0.0.1", 1, 0, 1, SendOptions{}), 1);
    EXPECT_EQ(manager.GetPendingCount(), 1u);
    // An echo for something never sent is harmless.
    EXPECT_EQ(manager.RemoveReSendPacket("127.0.0.1", 1, 999), 1);
    EXPECT_EQ(manager.RemoveReSendPacket("127.0.0.1", 1, 1), 1);
    EXPECT_EQ(manager.GetPendingCount(), 0u);
    manager.Close();
    EXPECT_EQ(manager.RemoveReSendPacket("127.0.0.1", 1, 1), 0);
}

// Pending datagrams are keyed by numeric addresses only: a name would be
// looked up on the sending or the receive thread, so it is refused instead.
TEST(ReSendManager, AddressesAreNumericOnly)
{
    CReSendManager manager;
    manager.Initialize(nullptr);
    const uint8_t data[10] = {};
    const struct {
        const char* address;
        int answer;
        const char* why;
    } rows[] = {
        {"127.0.0.1", 1, "dotted"},
        {"10.1.2.3", 1, "dotted, another"},
        {"localhost", 0, "a name, though the hosts file knows it"},
        {"media.invalid", 0, "a name nobody knows"},
        {"", 0, "empty"},
        {"127.0.0.1 ", 0, "trailing text"},
    };
    uint16_t sequence = 0;
    for (const auto& row : rows)
        EXPECT_EQ(manager.InsertReSendPacket(data, 10, row.address, 1, 0, ++sequence, SendOptions{1, 3, 800}), row.answer)
            << row.why;
    EXPECT_EQ(manager.GetPendingCount(), 2u);
    // An echo whose sender text is a name matches nothing.
    EXPECT_EQ(manager.RemoveReSendPacket("localhost", 1, 1), 0);
    EXPECT_EQ(manager.GetPendingCount(), 2u);
    EXPECT_EQ(manager.RemoveReSendPacket("127.0.0.1", 1, 1), 1);
    EXPECT_EQ(manager.GetPendingCount(), 1u);
}

TEST_F(TransferFixture, EchoRequestedDataFromASenderThatIsANameIsDropped)
{
    EngineLogCapture log;
    auto handle = [&](const char* sender, uint16_t sequence) {
        const Bytes d = datagrams::EchoRequested(110, sequence, "x");
        CRTP_DataFrame frame(1536);
        std::memcpy(frame.GetHeaderPtr(), d.data(), d.size());
        transfer.HandleDatagram(frame, int(d.size()), sender, peer.port(), 0);
    };
    handle("localhost", 1);
    handle("127.0.0.1", 2);
    ASSERT_TRUE(peer.waitForCount(1, peers::kPeerWait));
    EXPECT_EQ(datagrams::Sequence(peer.received()[0].bytes), 2) << "only the numeric sender is echoed";
    EXPECT_TRUE(log.contains("发送方地址错误 localhost"));
}

TEST(DuplicateTable, FiveSecondsPerSenderAndCapped)
{
    VirtualClock clock;
    CDuplicateTable table;
    EXPECT_FALSE(table.IsDuplicate(7, 0x0100007f, 5000));
    EXPECT_TRUE(table.IsDuplicate(7, 0x0100007f, 5000));
    EXPECT_FALSE(table.IsDuplicate(7, 0x0100007f, 5001)); // another port
    clock.advance(6000);
    EXPECT_FALSE(table.IsDuplicate(7, 0x0100007f, 5000)); // expired
    // One bucket never holds more than its cap, however many senders.
    for (uint16_t port = 1; port < 1000; ++port)
        table.IsDuplicate(9, 0x0100007f, port);
    EXPECT_LE(table.GetEntryCount(), static_cast<size_t>(CDuplicateTable::MAX_PER_BUCKET) + 3);
    // Nor the table more than its total.
    for (uint32_t i = 0; i < 70000; ++i)
        table.IsDuplicate(static_cast<uint16_t>(i), i, 1);
    EXPECT_LE(table.GetEntryCount(), static_cast<size_t>(CDuplicateTable::MAX_ENTRIES));
}

// The table against a plain model of the filter (a list per sequence number:
// expired entries leave on each walk, a match refreshes, the bucket's oldest
// makes room past 16, the total stops growing at its cap), over a stream of
// lookups that keeps a few numbers crowded with senders, lets entries expire
// mid-bucket and at its head, and fills the whole table.
TEST(DuplicateTable, MatchesAListPerSequenceNumber)
{
    struct Seen {
        uint32_t address;
        uint16_t port;
        int64_t seconds;
    };
    std::vector<std::vector<Seen>> model(CDuplicateTable::BUCKETS);
    size_t modelCount = 0;
    auto modelLookUp = [&](uint16_t sequence, uint32_t address, uint16_t port, int64_t now) {
        auto& bucket = model[sequence];
        bool duplicate = false;
        for (auto it = bucket.begin(); it != bucket.end();) {
            if (now - it->seconds > CDuplicateTable::EXPIRY_SECONDS) {
                it = bucket.erase(it);
                --modelCount;
                continue;
            }
            if (it->address == address && it->port == port) {
                it->seconds = now;
                duplicate = true;
            }
            ++it;
        }
        if (duplicate)
            return true;
        if (bucket.size() >= CDuplicateTable::MAX_PER_BUCKET) {
            bucket.erase(bucket.begin());
            --modelCount;
        }
        if (modelCount < CDuplicateTable::MAX_ENTRIES) {
            bucket.push_back({address, port, now});
            ++modelCount;
        }
        return false;
    };

    VirtualClock clock;
    CDuplicateTable table;
    int step = 0;
    auto lookUp = [&](uint16_t sequence, uint32_t address, uint16_t port) {
        const int64_t now = int64_t(clock.now() / 1000);
        ASSERT_EQ(table.IsDuplicate(sequence, address, port), modelLookUp(sequence, address, port, now))
            << "step " << step;
        ASSERT_EQ(table.GetEntryCount(), modelCount) << "step " << step;
        ++step;
    };
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int i = 0; i < 300000 && !testing::Test::HasFatalFailure(); ++i) {
        const uint32_t r = next();
        // Mostly 8 crowded numbers and 40 senders, so buckets overflow and
        // senders repeat; now and then any number at all.
        const bool crowded = r % 4 != 0;
        const uint16_t sequence = crowded ? uint16_t(r % 8) : uint16_t(next());
        const uint32_t address = 0x0100007f + (crowded ? (r >> 3) % 5 : next() % 1000);
        const uint16_t port = uint16_t(5000 + (r >> 6) % 8);
        if (r % 997 == 0)
            clock.advance(1000 * (1 + next() % 7));
        lookUp(sequence, address, port);
    }
    // Then new senders on every number until the total cap stops the table.
    for (uint32_t i = 0; i < 140000 && !testing::Test::HasFatalFailure(); ++i)
        lookUp(uint16_t(i), 0x0a000000 + i, 1);
    EXPECT_EQ(modelCount, size_t(CDuplicateTable::MAX_ENTRIES)) << "the stream reached the total cap";
    table.Clear();
    EXPECT_EQ(table.GetEntryCount(), 0u);
    EXPECT_FALSE(table.IsDuplicate(3, 0x0100007f, 5000));
    EXPECT_TRUE(table.IsDuplicate(3, 0x0100007f, 5000));
}

namespace {

// Records the sender of every frame handed up and holds the receive thread
// in the sink until the test lets it go: what arrives meanwhile waits in the
// socket and is taken by the next receive all at once.
class HeldEvents : public ISocketEvent {
public:
    struct Item {
        uint16_t sequence;
        std::string address;
        uint16_t port;
        int payloadSize;
        bool operator==(const Item&) const = default;
    };
    void OnRecvRtpData(CRTP_DataFrame& f, const char* address, uint16_t port, uint8_t) override
    {
        std::unique_lock lock(m_mutex);
        m_items.push_back({f.GetSequenceNumber(), address, port, f.GetPayloadSize()});
        m_changed.notify_all();
        m_changed.wait_for(lock, peers::kPeerWait, [&] { return m_released; });
    }
    void OnRecvData(const uint8_t*, int, const char*, uint16_t, uint8_t) override {}
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool waitForCount(size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, peers::kPeerWait, [&] { return m_items.size() >= n; });
    }
    std::vector<Item> items()
    {
        std::lock_guard lock(m_mutex);
        return m_items;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    std::vector<Item> m_items;
};

class HeldTransferFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OpenOnLoopback(transfer, events, socket));
    }
    void TearDown() override
    {
        events.release();
        transfer.Close();
        socket->Release();
    }

    HeldEvents events;
    IUDP* socket = nullptr;
    CRTPDataTransfer transfer{777u};
};

} // namespace

TEST_F(HeldTransferFixture, DatagramsQueuedWhileTheThreadIsBusyArriveInOrderWithTheirOwnSenders)
{
    EngineLogCapture log;
    peers::DatagramPeer a, b, c;
    const uint16_t port = socket->GetBindPort();
    ASSERT_TRUE(a.send(datagrams::Media(104, 1, 0, 0, "first"), port));
    ASSERT_TRUE(events.waitForCount(1)) << "the first datagram holds the thread";

    // More than one receive's worth, from three senders taking turns, with
    // datagrams at and just past the 1152-byte limit among them.
    struct Row {
        const peers::DatagramPeer* from;
        size_t payload; // 12 header bytes more on the wire
        bool delivered;
    };
    std::vector<Row> rows;
    const peers::DatagramPeer* senders[] = {&b, &c, &a};
    for (int i = 0; i < 20; ++i)
        rows.push_back({senders[i % 3], static_cast<size_t>(i), true});
    rows[4].payload = 1140;             // 1152 bytes: the longest accepted
    rows[7] = {&c, 1141, false};        // 1153 bytes: dropped, not cut
    rows[15] = {&a, 4000, false};       // far longer than any receive buffer
    std::vector<HeldEvents::Item> expected{{1, "127.0.0.1", a.port(), 5}};
    uint16_t sequence = 1;
    for (const Row& row : rows) {
        ++sequence;
        ASSERT_TRUE(row.from->send(datagrams::Media(104, sequence, 0, 0, std::string(row.payload, 'p')), port));
        if (row.delivered)
            expected.push_back({sequence, "127.0.0.1", row.from->port(), static_cast<int>(row.payload)});
    }
    events.release();

    // A last datagram after the burst: once it is up, all before it are.
    ASSERT_TRUE(b.send(datagrams::Media(104, ++sequence, 0, 0, "last"), port));
    expected.push_back({sequence, "127.0.0.1", b.port(), 4});
    ASSERT_TRUE(events.waitForCount(expected.size()));
    EXPECT_EQ(events.items(), expected);
    EXPECT_EQ(log.count("数据报过长"), 2u);
}
