// The datagram and stream transports on the plain road: the error-code
// table, the factory, binding, sends and receives on loopback.
#include "EngineLogCapture.h"

#include "QXVideo/QXSocket/CUDP.h"
#include "QXVideo/QXSocket/CTCP.h"
#include "QXVideo/QXSocket/SocketAddress.h"
#include "peers/DatagramPeer.h"
#include "peers/LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <functional>
#include <future>
#include <thread>
#include <vector>

using namespace cohost;

namespace {

// Owns one transport for the length of a test and gives its reference back at the end, also when
// an assertion leaves early. It must not be copied, since both copies would release the same
// object. If the creation fails the pointer stays null, and the arrow operator does not check for
// that.
struct UdpHandle {
    UdpHandle()
    {
        ITransport* p = nullptr;
        EXPECT_EQ(CreateTransport("UDP", &p), 1);
        udp = p ? p->AsUDP() : nullptr;
    }
    ~UdpHandle()
    {
        if (udp)
            udp->Release();
    }
    IUDP* operator->() const { return udp; }
    IUDP* udp = nullptr;
};

} // namespace

TEST(SocketFactory, GivesTransportsByTypeText)
{
    ITransport* p = nullptr;
    // Only a missing type text is answered with 0. The result alone therefore does not tell
    // whether a transport was made; the pointer has to be looked at too.
    EXPECT_EQ(CreateTransport(nullptr, &p), 0);
    // An unknown type answers 1 but gives nothing.
    EXPECT_EQ(CreateTransport("SCTP", &p), 1);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(CreateTransport("TCP", &p), 1);
    ASSERT_NE(p, nullptr);
    // The same object answers for its own kind and gives null for the other, so a caller can ask
    // without knowing the type.
    EXPECT_NE(p->AsTCP(), nullptr);
    EXPECT_EQ(p->AsUDP(), nullptr);
    // AddRef and Release answer the new count. The factory hands the object over with a count of
    // 1, hence 2, 1 and 0; after the 0 the pointer must not be used.
    EXPECT_EQ(p->AddRef(), 2);
    EXPECT_EQ(p->Release(), 1);
    EXPECT_EQ(p->Release(), 0);
}

// One row per code of the error table: the step that leaves it, what that
// step answers, and the code read back.
TEST(UdpTransport, ErrorCodeTable)
{
    struct Row {
        const char* why;
        std::function<int(IUDP&)> step;
        int result;
        // A step that answers 1 can still leave a code: a create succeeds and leaves
        // TRANSPORT_NOT_BOUND, which stands until the bind clears it. Callers must judge by the
        // result, not by the code alone.
        uint16_t error;
    };
    // The rows run in this order on one transport, and each needs the state left by those before
    // it: first not created, then created but unbound, then bound, then closed. HasSocket sets the
    // code as well: after the Destroy row it turns TRANSPORT_NOT_CREATED into TRANSPORT_NOT_BOUND.
    const Row rows[] = {
        {"a send before any bind finds no open road", [](IUDP& u) { return u.SentTo("x", 1, "127.0.0.1", 9); }, 0, TRANSPORT_NOT_BOUND},
        {"a receive before a bind reads nothing", [](IUDP& u) { int n = 8; char b[8]; return u.RecvFrom(b, n, nullptr, nullptr, nullptr); }, 0, TRANSPORT_NOT_BOUND},
        {"closing an unbound transport still answers 1", [](IUDP& u) { return u.Close(); }, 1, TRANSPORT_NOT_BOUND},
        {"options need the inner socket", [](IUDP& u) { int v = 1; return u.SetSockOpt(SOL_SOCKET, SO_RCVBUF, &v, sizeof v); }, 0, TRANSPORT_NOT_CREATED},
        {"destroying before creating answers 1", [](IUDP& u) { return u.Destroy(); }, 1, TRANSPORT_NOT_CREATED},
        {"without the inner socket there is nothing to hold", [](IUDP& u) { return u.HasSocket(); }, 0, TRANSPORT_NOT_BOUND},
        {"create succeeds", [](IUDP& u) { return u.CreateUDP(); }, 1, TRANSPORT_NOT_BOUND},
        {"the proxy type is fixed once created", [](IUDP& u) { return u.SetProxyType(PROXY_SOCKS5); }, 0, TRANSPORT_ALREADY_CREATED},
        {"so are the proxy settings", [](IUDP& u) { return u.SetProxyInfo("1.2.3.4", 1080, "u", "p"); }, 0, TRANSPORT_ALREADY_CREATED},
        {"a second create is refused", [](IUDP& u) { return u.CreateUDP(); }, 0, TRANSPORT_ALREADY_CREATED},
        {"an option the kernel refuses", [](IUDP& u) { int v = 1; return u.SetSockOpt(SOL_SOCKET, 0x7fff, &v, sizeof v); }, 0, TRANSPORT_SOCKOPT_FAILED},
        {"a bind clears the code", [](IUDP& u) { return u.Bind("127.0.0.1", 0); }, 1, TRANSPORT_OK},
        {"a second bind is refused", [](IUDP& u) { return u.Bind("127.0.0.1", 0); }, 0, TRANSPORT_ALREADY_BOUND},
        {"the inner socket exists", [](IUDP& u) { return u.HasSocket(); }, 1, TRANSPORT_OK},
        {"a close clears the code", [](IUDP& u) { return u.Close(); }, 1, TRANSPORT_OK},
        {"after the close sends fail again", [](IUDP& u) { return u.SentTo("x", 1, "127.0.0.1", 9); }, 0, TRANSPORT_NOT_BOUND},
    };
    UdpHandle udp;
    ASSERT_NE(udp.udp, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.step(*udp.udp), row.result);
        EXPECT_EQ(udp->GetLastError(), row.error);
    }
}

// Destroy drops the socket: every send and receive after it is refused
// with the unbound error, never made on the socket that is gone.
TEST(UdpTransport, DestroyedTransportRefusesSendsAndReceives)
{
    peers::DatagramPeer peer;
    const uint16_t port = peer.port();
    // The calls that take a numeric address want it in network byte order, while the port beside
    // it is in host order.
    const uint32_t address = htonl(INADDR_LOOPBACK);
    struct Row {
        const char* why;
        std::function<int(IUDP&)> step;
    };
    // Six of the rows send, and all six aim at the peer above, so a datagram that got out would
    // land where the test looks for it.
    const Row rows[] = {
        {"SentTo", [&](IUDP& u) { return u.SentTo("x", 1, "127.0.0.1", port); }},
        {"SentToAddr", [&](IUDP& u) { return u.SentToAddr("x", 1, address, port); }},
        {"DirectSentTo", [&](IUDP& u) { return u.DirectSentTo("x", 1, "127.0.0.1", port); }},
        {"DirectSentToAddr", [&](IUDP& u) { return u.DirectSentToAddr("x", 1, address, port); }},
        {"SentPiecesTo", [&](IUDP& u) { iovec x{const_cast<char*>("x"), 1}; return u.SentPiecesTo(&x, 1, "127.0.0.1", port); }},
        {"DirectSentPiecesTo", [&](IUDP& u) { iovec x{const_cast<char*>("x"), 1}; return u.DirectSentPiecesTo(&x, 1, "127.0.0.1", port); }},
        {"RecvFrom", [](IUDP& u) { int n = 8; char b[8]; return u.RecvFrom(b, n, nullptr, nullptr, nullptr); }},
        {"RecvFromAddr", [](IUDP& u) { int n = 8; char b[8]; return u.RecvFromAddr(b, n, nullptr, nullptr, nullptr); }},
        {"Bind", [](IUDP& u) { return u.Bind("127.0.0.1", 0); }},
    };
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    // Created and bound before being destroyed, so the rows meet a transport that has lost its
    // socket, not one that never had any.
    ASSERT_EQ(udp->Bind("127.0.0.1", 0), 1);
    ASSERT_EQ(udp->Destroy(), 1);
    EXPECT_FALSE(udp->IsBinded());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(row.step(*udp.udp), 0);
        // Any code other than TRANSPORT_OK will do, so the rows carry no code of their own.
        EXPECT_NE(udp->GetLastError(), TRANSPORT_OK);
    }
    EXPECT_EQ(peer.received().size(), 0u);
}

TEST(UdpTransport, SendBeforeBindLogsTheFailure)
{
    // Has to exist before the send, so that the message falls into the capture.
    EngineLogCapture log;
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    EXPECT_EQ(udp->SentTo("x", 1, "127.0.0.1", 9), 0);
    // The text is matched as the engine writes it, so rewording the message there means changing
    // it here too. It says that the send failed because the connection is not open.
    EXPECT_TRUE(log.contains("CUDP::SentTo 失败 连接没有打开"));
}

TEST(UdpTransport, PortZeroReportsThePortTheSystemChose)
{
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind(nullptr, 0), 1);
    EXPECT_NE(udp->GetBindPort(), 0);
    // Without a proxy the proxy port is simply the bound port; with SOCKS5 it is the port of the
    // relay.
    EXPECT_EQ(udp->GetProxyPort(), udp->GetBindPort());
    EXPECT_TRUE(udp->IsBinded());

    // The port is really taken: a second transport cannot bind it.
    UdpHandle other;
    ASSERT_EQ(other->CreateUDP(), 1);
    EXPECT_EQ(other->Bind(nullptr, udp->GetBindPort()), 0);
}

TEST(UdpTransport, RoundTripWithTheSenderRecorded)
{
    // The echoing peer sends each datagram back, so one exchange tests both directions.
    peers::DatagramPeer peer(/*echo=*/true);
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind("127.0.0.1", 0), 1);
    const std::string text = "hello over loopback";
    // Success is answered with 1, not with the 19 bytes sent.
    ASSERT_EQ(udp->SentTo(text.data(), static_cast<int>(text.size()), "127.0.0.1", peer.port()), 1);

    char buffer[64];
    // Goes in as the size of the buffer and comes back as the length of the datagram.
    int len = sizeof buffer;
    std::string from;
    uint16_t port = 0;
    uint8_t isInter = 9;
    ASSERT_EQ(udp->RecvFrom(buffer, len, &from, &port, &isInter), 1);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(len)), text);
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(port, peer.port());
    EXPECT_EQ(isInter, 0);
    // The transport also remembers the last sender itself, for callers that pass no place for the
    // address.
    EXPECT_EQ(udp->GetLastPeerAddress(), "127.0.0.1");
    EXPECT_EQ(udp->GetLastPeerPort(), peer.port());

    ASSERT_TRUE(peer.waitForCount(1, peers::kPeerWait));
    // The peer sees the bound port as the source, so sends leave through the same socket that
    // receives.
    EXPECT_EQ(peer.received()[0].fromPort, udp->GetBindPort());
}

TEST(UdpTransport, DestinationTextsAndFailedSends)
{
    peers::DatagramPeer peer;
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind(nullptr, 0), 1);
    // A name is resolved; a dotted text is converted.
    EXPECT_EQ(udp->SentTo("a", 1, "localhost", peer.port()), 1);
    // The numeric form skips the reading of a text and takes the address in network byte order.
    EXPECT_EQ(udp->SentToAddr("b", 1, htonl(INADDR_LOOPBACK), peer.port()), 1);
    EXPECT_TRUE(peer.waitForCount(2, peers::kPeerWait));
    // A name that does not resolve, or a malformed dotted text, is a failed send.
    EXPECT_EQ(udp->SentTo("c", 1, "no-such-host.invalid", peer.port()), 0);
    EXPECT_EQ(udp->SentTo("d", 1, "999.1.1.1", peer.port()), 0);
}

// A datagram given as pieces leaves as one, the pieces joined in order; the
// destination text is read anew whenever it changes.
TEST(UdpTransport, PiecesLeaveAsOneDatagram)
{
    peers::DatagramPeer peer;
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind("127.0.0.1", 0), 1);
    // The lengths in the rows leave out the closing zero of each array: 5 for the header, 7 for
    // the payload, 1 for the tail.
    char header[] = "head:", empty[] = "", payload[] = "payload", tail[] = "!";
    struct Row {
        const char* why;
        std::vector<iovec> pieces;
        const char* host;
        bool direct;
        int result;
        std::string arrives; // empty: nothing arrives
    };
    // The order of the hosts matters: a good text, a bad one, a name, then the first text again.
    // An address kept from an earlier text and used for the wrong one would show as a wrong result
    // in the bad row.
    const Row rows[] = {
        {"header and payload", {{header, 5}, {payload, 7}}, "127.0.0.1", false, 1, "head:payload"},
        {"one piece, sent direct", {{payload, 7}}, "127.0.0.1", true, 1, "payload"},
        {"an empty piece between two", {{header, 5}, {empty, 0}, {tail, 1}}, "127.0.0.1", false, 1, "head:!"},
        {"a text that is no address fails", {{payload, 7}}, "999.1.1.1", false, 0, ""},
        {"a name is looked up", {{tail, 1}, {payload, 7}}, "localhost", false, 1, "!payload"},
        {"the dotted text again", {{header, 5}}, "127.0.0.1", false, 1, "head:"},
    };
    // Counts the datagrams that should have arrived, not the rows, because the failing row adds
    // none.
    size_t expected = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const int pieces = static_cast<int>(row.pieces.size());
        EXPECT_EQ(row.direct ? udp->DirectSentPiecesTo(row.pieces.data(), pieces, row.host, peer.port())
                             : udp->SentPiecesTo(row.pieces.data(), pieces, row.host, peer.port()),
                  row.result);
        // Nothing is waited for after a failed send. Should a datagram go out all the same, the
        // next row would find it in place of its own and fail on the contents.
        if (row.arrives.empty())
            continue;
        ASSERT_TRUE(peer.waitForCount(++expected, peers::kPeerWait));
        const auto got = peer.received()[expected - 1].bytes;
        EXPECT_EQ(std::string(got.begin(), got.end()), row.arrives);
    }
}

TEST(UdpTransport, LongDatagramIsDroppedNotCut)
{
    peers::DatagramPeer peer;
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind("127.0.0.1", 0), 1);
    // The first datagram is far longer than the 16-byte buffer, the second fits easily.
    const peers::Bytes big(100, 0xab), small{1, 2, 3};
    ASSERT_TRUE(peer.send(big, udp->GetBindPort()));
    ASSERT_TRUE(peer.send(small, udp->GetBindPort()));
    char buffer[16];
    int len = sizeof buffer;
    // The long datagram is used up by this call although nothing is handed out, so the next call
    // gets the small one.
    EXPECT_EQ(udp->RecvFrom(buffer, len, nullptr, nullptr, nullptr), 0);
    // Set again because the length is also an output and may no longer hold the buffer's size.
    len = sizeof buffer;
    ASSERT_EQ(udp->RecvFrom(buffer, len, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(len, 3);
}

// Datagrams already queued are taken by one receive and handed out one per
// call: each keeps its sender, and each is held against the buffer of the
// call that hands it out. The same holds after a lone datagram, when the
// next ones are taken one at a time for a while.
TEST(UdpTransport, QueuedDatagramsKeepTheirSendersAndAreCheckedPerCall)
{
    // The second round has one datagram received on its own before the others are queued, so the
    // same rows also run after a lone receive.
    for (const bool afterALoneOne : {false, true}) {
        SCOPED_TRACE(afterALoneOne ? "after a lone datagram" : "first receive");
        peers::DatagramPeer one, two;
        UdpHandle udp;
        ASSERT_EQ(udp->CreateUDP(), 1);
        ASSERT_EQ(udp->Bind("127.0.0.1", 0), 1);
        if (afterALoneOne) {
            ASSERT_TRUE(two.send(peers::Bytes(5, 0xee), udp->GetBindPort()));
            char lone[8];
            int loneLen = sizeof lone;
            ASSERT_EQ(udp->RecvFrom(lone, loneLen, nullptr, nullptr, nullptr), 1);
            ASSERT_EQ(loneLen, 5);
        }
        struct Row {
            const peers::DatagramPeer* from;
            size_t length;
            int buffer;  // of the receive that hands it out
            int result;
        };
        const Row rows[] = {
            {&one, 10, 64, 1},
            {&two, 100, 64, 0}, // longer than the buffer: dropped
            {&one, 3, 2, 0},    // longer than this call's buffer only
            {&two, 20, 64, 1},
            {&one, 64, 64, 1},  // exactly the buffer
        };
        uint8_t fill = 0;
        // All five are sent before the first receive, so they wait in the queue together. Each is
        // filled with its own number from 1 to 5, which identifies it later.
        for (const Row& row : rows)
            ASSERT_TRUE(row.from->send(peers::Bytes(row.length, ++fill), udp->GetBindPort()));
        // The count starts again and goes up for dropped rows too, so the fourth datagram is still
        // expected to hold 4.
        fill = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.length);
            ++fill;
            char buffer[64];
            // The array always has 64 bytes; a row only states how much of it the call may use, so
            // no row may state more. The third row offers 2 for a datagram of 3, which is dropped
            // although it would fit the array.
            int len = row.buffer;
            std::string from;
            uint16_t port = 0;
            ASSERT_EQ(udp->RecvFrom(buffer, len, &from, &port, nullptr), row.result);
            if (row.result == 0)
                continue;
            EXPECT_EQ(len, static_cast<int>(row.length));
            // The last byte shows both that this is the right datagram and that its end was not
            // lost.
            EXPECT_EQ(static_cast<uint8_t>(buffer[len - 1]), fill);
            EXPECT_EQ(from, "127.0.0.1");
            EXPECT_EQ(port, row.from->port());
            EXPECT_EQ(udp->GetLastPeerPort(), row.from->port());
        }
    }
}

TEST(UdpTransport, CloseWakesABlockedReceive)
{
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind("127.0.0.1", 0), 1);
    // The launch policy forces a thread of its own. A deferred call would not start before the
    // result is asked for, which is after the close.
    auto receiving = std::async(std::launch::async, [&] {
        char buffer[16];
        int len = sizeof buffer;
        return udp->RecvFrom(buffer, len, nullptr, nullptr, nullptr);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // let it block
    ASSERT_EQ(udp->Close(), 1);
    // The limit is far above the time a woken receive needs, so only one that stays blocked runs
    // into it.
    ASSERT_EQ(receiving.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // A receive woken by the close answers 0, just like one that found nothing.
    EXPECT_EQ(receiving.get(), 0);
    // And a receive on the closed transport returns at once.
    char buffer[4];
    int len = sizeof buffer;
    EXPECT_EQ(udp->RecvFrom(buffer, len, nullptr, nullptr, nullptr), 0);
}

TEST(UdpTransport, LocalAddressesComeFromTheHostName)
{
    UdpHandle udp;
    ASSERT_EQ(udp->CreateUDP(), 1);
    EXPECT_EQ(udp->GetHostName(), LocalHostName());
    // The host may have no address at all, so the test demands only the upper limit of 10 and
    // looks at the last entry only if there is one.
    const int count = udp->GetLocalAddressCount();
    EXPECT_LE(count, 10);
    if (count > 0) {
        EXPECT_EQ(udp->GetLocalAddressText(), udp->GetLocalAddress(count - 1));
    }
    // The index just past the end gives an empty text, and with a count of 0 that is already index
    // 0.
    EXPECT_EQ(udp->GetLocalAddress(count), "");
    // This is the value found without any call that sets it.
    EXPECT_EQ(udp->GetTimeOut(), 2000);
}

TEST(SocketAddress, DottedTextsConvertWithoutLookup)
{
    struct Row { const char* text; bool dotted; };
    const Row rows[] = {
        {"127.0.0.1", true},
        {"255.255.255.255", true},  // a valid address, not a failure value
        {"1.2.3", false},           // digits and dots, but not four parts
        {"999.1.1.1", false},
        {"localhost", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsDottedAddress(row.text), row.dotted) << row.text;
    uint32_t address = 0;
    ASSERT_TRUE(ResolveIPv4("255.255.255.255", address));
    EXPECT_EQ(address, 0xffffffffu);
    // The dotted form of each byte width, as the C library writes it.
    for (const char* text : {"0.0.0.0", "127.0.0.1", "9.10.99.100", "255.255.255.255", "10.200.1.254"}) {
        // The C library both reads the text and writes the expected form, so DottedText is
        // measured against inet_ntop. It takes the address in network byte order, as it stands in
        // s_addr.
        in_addr parsed{};
        ASSERT_EQ(inet_pton(AF_INET, text, &parsed), 1);
        char expected[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &parsed, expected, sizeof expected);
        EXPECT_EQ(DottedText(parsed.s_addr), expected);
    }
}

TEST(TcpTransport, RefusedConnectFailsAndPlainStreamWorks)
{
    ITransport* p = nullptr;
    ASSERT_EQ(CreateTransport("TCP", &p), 1);
    ITCP* tcp = p->AsTCP();
    // Without a proxy, null is accepted for the host, the user and the password.
    ASSERT_EQ(tcp->Create(PROXY_NONE, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(tcp->Create(PROXY_NONE, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(tcp->GetLastError(), TRANSPORT_ALREADY_CREATED);

    // A port nobody listens on: the connect fails.
    uint16_t closedPort;
    {
        // The server lives only inside this block. It yields a port that was free a moment ago and
        // has no listener once the block ends.
        peers::LoopbackServer probe({});
        closedPort = probe.port();
    }
    EXPECT_EQ(tcp->Connect("127.0.0.1", closedPort), 0);
    tcp->Release();

    // These three are declared before the server because its callback refers to them: they must
    // still exist while the server can call it.
    peers::Bytes got;
    std::mutex mutex;
    std::condition_variable changed;
    peers::LoopbackServer server({.accepted = {}, .received = [&](int, peers::Bytes& pending) {
        std::lock_guard lock(mutex);
        // Appended, since a stream may deliver the six bytes in several parts. Emptying the
        // pending buffer afterwards keeps the same bytes from being added twice.
        got.insert(got.end(), pending.begin(), pending.end());
        pending.clear();
        changed.notify_all();
    }, .closed = {}});
    ASSERT_EQ(CreateTransport("TCP", &p), 1);
    tcp = p->AsTCP();
    ASSERT_EQ(tcp->Create(PROXY_NONE, nullptr, 0, nullptr, nullptr), 1);
    ASSERT_EQ(tcp->Connect("localhost", server.port()), 1);
    // Answers the number of bytes taken, unlike a datagram send, which answers 1.
    EXPECT_EQ(tcp->Send("stream", 6), 6);
    {
        std::unique_lock lock(mutex);
        // The condition is tested under the lock before any waiting, so bytes that came in earlier
        // are not missed.
        EXPECT_TRUE(changed.wait_for(lock, peers::kPeerWait, [&] { return got.size() >= 6; }));
    }
    EXPECT_EQ(tcp->Close(), 1);
    // Closing twice still answers 1; the second close shows only in the code it leaves.
    EXPECT_EQ(tcp->Close(), 1);
    EXPECT_EQ(tcp->GetLastError(), TRANSPORT_NOT_BOUND);
    tcp->Release();
}
