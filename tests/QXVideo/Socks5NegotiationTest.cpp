// The SOCKS5 negotiation against a scripted proxy: each message the client
// sends is answered with the next canned reply (an empty one answers
// nothing), so every refusal and every short or odd reply can be played.
#include "QXVideo/QXSocket/CSocks5Client.h"
#include "QXVideo/QXSocket/CTCP.h"
#include "QXVideo/QXSocket/CUDP.h"
#include "peers/DatagramPeer.h"
#include "peers/LoopbackServer.h"

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

using namespace cohost;
using peers::Bytes;

namespace {

// Plays the proxy's side from a queue: the server's callback records what the client sent, takes
// the next reply from the queue, sends it and hangs up after the last one. The callback and the
// test both use the recorded messages, so these and the queue are touched only under the mutex
// once the server runs.
class ScriptedProxy {
public:
    explicit ScriptedProxy(std::deque<Bytes> replies)
        : m_replies(std::move(replies))
        , m_server({.accepted = {}, .received = [this](int, Bytes& pending) { answer(pending); }, .closed = {}})
    {
    }
    uint16_t port() const { return m_server.port(); }
    // Returns a copy made under the lock, so the caller's list stays unchanged if more messages
    // come in.
    std::vector<Bytes> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    // Whatever is pending at the call is recorded as one message and uses up one reply. The buffer
    // is emptied on both ways out, so the same bytes are not recorded again with the next message.
    void answer(Bytes& pending)
    {
        Bytes reply;
        {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(pending);
            if (m_replies.empty()) {
                pending.clear();
                return;
            }
            reply = m_replies.front();
            m_replies.pop_front();
        }
        pending.clear();
        if (!reply.empty())
            m_server.send(reply);
        // After its last reply the proxy hangs up, so a client waiting for
        // more than it was given fails at once instead of at its time-out.
        std::lock_guard lock(m_mutex);
        // An empty reply is taken from the queue like any other. A script of one empty entry
        // therefore sends nothing and closes right after the greeting. The close is an orderly
        // one, not a reset, so a reply sent just before it can still be read.
        if (m_replies.empty())
            m_server.close(/*reset=*/false, std::chrono::milliseconds(0));
    }

    mutable std::mutex m_mutex;
    std::deque<Bytes> m_replies;
    std::vector<Bytes> m_messages;
    // Declared last, because its callback uses the mutex and both containers: they exist before
    // the server starts and are destroyed only after it has gone.
    peers::LoopbackServer m_server;
};

// The address and port given here are the proxy's; the target is named later, in Connect. The
// caller takes over the factory's reference and must Release it.
ITCP* NewSocksTcp(uint16_t port, const char* user, const char* password)
{
    ITransport* p = nullptr;
    CreateTransport("TCP", &p);
    ITCP* tcp = p->AsTCP();
    tcp->Create(PROXY_SOCKS5, "127.0.0.1", port, user, password);
    return tcp;
}

const Bytes kSuccess{5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90};

} // namespace

TEST(Socks5Negotiation, RepliesThatFailTheConnect)
{
    struct Row {
        const char* why;
        std::deque<Bytes> replies;
        const char* user;
        int result;
    };
    // Replies stand in the order of the negotiation: the chosen method, the answer to the
    // credentials if method 2 was chosen, then the answer to the request. Where the proxy picks a
    // method that was not offered, the script goes on to a full success, so only the client's own
    // check can make that row fail.
    const Row rows[] = {
        {"all goes well without a user", {{5, 0}, kSuccess}, "", 1},
        {"all goes well with user and password", {{5, 2}, {1, 0}, kSuccess}, "u", 1},
        {"no acceptable method (0xFF)", {{5, 0xff}}, "u", 0},
        {"the proxy picks user/password though none was offered", {{5, 2}, {1, 0}, kSuccess}, "", 0},
        {"a version 4 proxy", {{4, 0}}, "", 0},
        {"the auth reply must be exactly 01 00", {{5, 2}, {1, 1}}, "u", 0},
        {"an auth reply of the wrong version", {{5, 2}, {5, 0}}, "u", 0},
        {"request refused by the rule set", {{5, 0}, {5, 2, 0, 1, 0, 0, 0, 0, 0, 0}}, "", 0},
        {"host unreachable", {{5, 0}, {5, 4, 0, 1, 0, 0, 0, 0, 0, 0}}, "", 0},
        {"a reply cut inside its address", {{5, 0}, {5, 0, 0, 1, 127, 0}}, "", 0},
        {"an unknown address type in the reply", {{5, 0}, {5, 0, 0, 9, 0, 0}}, "", 0},
        {"the proxy closes after the greeting", {{}}, "", 0},
        {"a reply naming the bound host by name", {{5, 0}, {5, 0, 0, 3, 2, 'h', 'x', 0x1f, 0x90}}, "", 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Each row needs a new proxy and a new client, since a script is used up as it plays and
        // the proxy then hangs up.
        ScriptedProxy proxy(row.replies);
        ITCP* tcp = NewSocksTcp(proxy.port(), row.user, "pw");
        // The target is only named to the proxy, which records the request and connects nowhere,
        // so nothing has to listen on port 80.
        EXPECT_EQ(tcp->Connect("127.0.0.1", 80), row.result);
        tcp->Release();
    }
}

TEST(Socks5Negotiation, MessagesOnTheWire)
{
    ScriptedProxy proxy({{5, 2}, {1, 0}, kSuccess});
    ITCP* tcp = NewSocksTcp(proxy.port(), "user", "pass");
    // The two bytes of port 0x1234 differ, so a swapped byte order would show in the request.
    ASSERT_EQ(tcp->Connect("10.1.2.3", 0x1234), 1);
    const auto messages = proxy.messages();
    ASSERT_EQ(messages.size(), 3u);
    // Version 5 and two methods on offer: 0 for no authentication, 2 for user and password.
    // Without a user the list shrinks to the single method 0, as the second half of the test
    // shows.
    EXPECT_EQ(messages[0], (Bytes{5, 2, 0, 2}));
    // Each text follows its own length byte, here 4 for both.
    EXPECT_EQ(messages[1], (Bytes{1, 4, 'u', 's', 'e', 'r', 4, 'p', 'a', 's', 's'}));
    EXPECT_EQ(messages[2], (Bytes{5, 1, 0, 1, 10, 1, 2, 3, 0x12, 0x34}));
    tcp->Release();

    // A target that is a name goes as a domain name.
    ScriptedProxy named({{5, 0}, kSuccess});
    tcp = NewSocksTcp(named.port(), "", "");
    ASSERT_EQ(tcp->Connect("media.example", 80), 1);
    EXPECT_EQ(named.messages()[0], (Bytes{5, 1, 0}));
    // Address type 3 is followed by the length of the name: media.example has 5 + 1 + 7 = 13
    // characters. The name goes out as text, so the proxy does the lookup.
    Bytes request{5, 1, 0, 3, 13};
    for (char c : std::string("media.example"))
        request.push_back(static_cast<uint8_t>(c));
    request.push_back(0);
    request.push_back(80);
    EXPECT_EQ(named.messages()[1], request);
    tcp->Release();
}

TEST(Socks5Negotiation, CredentialsOver255BytesAreRefusedBeforeConnecting)
{
    ScriptedProxy proxy({{5, 2}, {1, 0}, kSuccess});
    // The length of a credential travels in one byte, so 255 is the longest that fits and 256 the
    // first that does not.
    const std::string longUser(256, 'u');
    ITCP* tcp = NewSocksTcp(proxy.port(), longUser.c_str(), "pw");
    EXPECT_EQ(tcp->Connect("127.0.0.1", 80), 0);
    // Not even the greeting went out. The script would have led to success, so the refusal is the
    // client's own.
    EXPECT_TRUE(proxy.messages().empty());
    tcp->Release();
}

TEST(Socks5Negotiation, ProxyHostMustBeDotted)
{
    ITransport* p = nullptr;
    CreateTransport("TCP", &p);
    ITCP* tcp = p->AsTCP();
    // The rule concerns the proxy's own host only; a target may be given by name.
    tcp->Create(PROXY_SOCKS5, "localhost", 1080, "", "");
    EXPECT_EQ(tcp->Connect("127.0.0.1", 80), 0);
    tcp->Release();
}

TEST(Socks5Negotiation, UdpAssociateNamesTheZeroAddressAndRelayDatagramsAreChecked)
{
    // The relay is a datagram peer of ours; the scripted proxy names its port.
    peers::DatagramPeer relay;
    // The port is split into high and low byte for the reply, so 0x1f90 would go as 0x1f, 0x90.
    const uint16_t rp = relay.port();
    ScriptedProxy proxy({{5, 0}, {5, 0, 0, 1, 127, 0, 0, 1, static_cast<uint8_t>(rp >> 8), static_cast<uint8_t>(rp)}});

    ITransport* p = nullptr;
    CreateTransport("UDP", &p);
    IUDP* udp = p->AsUDP();
    // Type and settings have to come before CreateUDP, which fixes them.
    udp->SetProxyType(PROXY_SOCKS5);
    udp->SetProxyInfo("127.0.0.1", proxy.port(), "", "");
    ASSERT_EQ(udp->CreateUDP(), 1);
    // The bind carries out the whole negotiation: when it returns, the proxy port is the relay's
    // port from the reply and no longer the port the client connected to.
    ASSERT_EQ(udp->Bind(nullptr, 0), 1);
    EXPECT_EQ(udp->GetProxyPort(), rp);
    EXPECT_EQ(proxy.messages()[1], (Bytes{5, 3, 0, 1, 0, 0, 0, 0, 0, 0}));

    // An outgoing datagram carries the SOCKS5 header to the relay.
    ASSERT_EQ(udp->SentTo("hi", 2, "10.0.0.9", 0x0102), 1);
    ASSERT_TRUE(relay.waitForCount(1, peers::kPeerWait));
    // Ten header bytes precede the data: two reserved, the fragment number, the address type, four
    // of address and two of port, high byte first.
    EXPECT_EQ(relay.received()[0].bytes, (Bytes{0, 0, 0, 1, 10, 0, 0, 9, 1, 2, 'h', 'i'}));

    struct Row { const char* why; Bytes datagram; int result; std::string data; };
    // The IPv4 row loses exactly those ten bytes. The last row keeps all five of its bytes; its
    // expected text contains zeros and so needs an explicit length.
    const Row rows[] = {
        {"an IPv4 header is removed", {0, 0, 0, 1, 10, 0, 0, 9, 1, 2, 'o', 'k'}, 1, "ok"},
        {"a fragment is dropped", {0, 0, 1, 1, 10, 0, 0, 9, 1, 2, 'f'}, 0, ""},
        {"a header cut short is dropped", {0, 0, 0, 1, 10, 0}, 0, ""},
        {"a name longer than the datagram is dropped", {0, 0, 0, 3, 40, 'a'}, 0, ""},
        {"another address type is handed on whole", {0, 0, 0, 4, 'x'}, 1, std::string("\0\0\0\4x", 5)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_TRUE(relay.send(row.datagram, udp->GetBindPort()));
        char buffer[64];
        int len = sizeof buffer;
        // Set to 9 so that the 0 checked below must have been written by the receive.
        uint8_t isInter = 9;
        std::string from;
        uint16_t port = 0;
        // A dropped datagram reads as nothing; the next row's arrives next.
        EXPECT_EQ(udp->RecvFrom(buffer, len, &from, &port, &isInter), row.result);
        if (row.result == 1) {
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(len)), row.data);
            EXPECT_EQ(isInter, 0);
        }
    }
    udp->Release();
}
