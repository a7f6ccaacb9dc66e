/*
 * Runs the account kernel's UDP socket and its select loop against real sockets on the loopback
 * address. Send only puts a payload in a queue; a Select followed by Dispatch moves queued
 * payloads out and arriving datagrams into a second queue, from which RecvData takes them. SendTo
 * goes around the queue and reports its result directly. A recording owner stands in for the
 * kernel and notes what the socket asks of it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "account_kernel/net/IONetSocketOwner.h"
#include "account_kernel/net/ONetSelect.h"
#include "account_kernel/net/ONetSocket.h"

namespace {

// A plain UDP socket of the test's own on 127.0.0.1.
class Peer {
public:
    Peer()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, so the system picks a free one and tests cannot collide on a
        // fixed number; getsockname then reads back which it was.
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        socklen_t len = sizeof(addr);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~Peer() { close(m_fd); }
    uint16_t Port() const { return m_port; }

    // One datagram, waiting at most two seconds; empty when none came.
    std::string Read()
    {
        pollfd p { m_fd, POLLIN, 0 };
        if (poll(&p, 1, 2000) != 1) return {};
        char buf[12000];
        sockaddr_in from {};
        socklen_t len = sizeof(from);
        const ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
        m_lastFromPort = ntohs(from.sin_port);
        // An empty datagram and a failed read both give an empty string, the same answer as a
        // timeout, so tests send at least one byte.
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }
    void SendTo(uint16_t port, const std::string& bytes)
    {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    }
    uint16_t m_lastFromPort = 0;

private:
    int m_fd;
    uint16_t m_port = 0;
};

// ReopenSocket only counts the request and creates nothing. A socket without a descriptor
// therefore still has none after asking, which the test of sending without one relies on.
struct RecordingOwner : IONetSocketOwner {
    void ReopenSocket() override { ++reopened; }
    void SetHostOverride(const std::string& dotted) override { overrides.push_back(dotted); }
    void Log(const std::string& line) override { lines.push_back(line); }
    int reopened = 0;
    std::vector<std::string> overrides;
    std::vector<std::string> lines;
};

const uint8_t* BytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The port the socket sends from, learnt from a datagram the peer receives.
uint16_t LocalPort(ONetSocket& socket)
{
    sockaddr_in addr {};
    socklen_t len = sizeof(addr);
    // The port comes from the descriptor itself. An unbound UDP socket has port 0 until its first
    // send, which is why SetUp sends a datagram before it calls this.
    getsockname(socket.GetDescriptor(), reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Select and dispatch until the result is a read, or a bounded number of passes.
int32_t PassUntilRead(ONetSelect& select)
{
    // One pass may end before the datagram has arrived, so a few are allowed; the bound keeps a
    // lost datagram from hanging the test.
    for (int i = 0; i < 20; ++i) {
        const int32_t d = select.Dispatch(select.Select(0, 500));
        if (d == ONetSelect::DISPATCH_READ) return d;
    }
    return 0;
}

} // namespace

TEST(ONetSocket, QueuedPayloadsLeaveInOrderInOnePass)
{
    Peer peer;
    RecordingOwner owner;
    ONetSocket socket;
    socket.SetOwner(&owner);
    ASSERT_TRUE(socket.Create());
    ONetSelect select;
    select.Attach(&socket);
    for (const char* text : { "one", "two", "three" }) {
        socket.Send("127.0.0.1", peer.Port(), BytesOf(text), std::strlen(text));
    }
    // All three are still waiting: Send has put nothing on the wire yet. The single Dispatch below
    // must empty the queue, not just send its first entry.
    EXPECT_EQ(socket.GetQueuedCount(), 3u);
    EXPECT_NE(select.Dispatch(select.Select(0, 2000)), -1);
    EXPECT_EQ(socket.GetQueuedCount(), 0u);
    EXPECT_EQ(peer.Read(), "one");
    EXPECT_EQ(peer.Read(), "two");
    EXPECT_EQ(peer.Read(), "three");
    // A dotted destination needs no lookup and changes no override.
    EXPECT_TRUE(owner.overrides.empty());
    EXPECT_EQ(owner.reopened, 0);
}

TEST(ONetSocket, AHostNameIsResolvedAndBecomesTheOverride)
{
    Peer peer;
    RecordingOwner owner;
    ONetSocket socket;
    socket.SetOwner(&owner);
    ASSERT_TRUE(socket.Create());
    EXPECT_EQ(socket.SendTo("localhost", peer.Port(), BytesOf("x"), 1), 1);
    EXPECT_EQ(peer.Read(), "x");
    // Compared before the failing lookup below, so this list holds exactly the one address that
    // localhost gave.
    EXPECT_EQ(owner.overrides, std::vector<std::string> { "127.0.0.1" });
    // The .invalid ending is reserved and never resolves, so the failure does not depend on the
    // network the test runs in.
    EXPECT_EQ(socket.SendTo("no-such-host.invalid", peer.Port(), BytesOf("x"), 1), -1);
}

TEST(ONetSocket, SendWithoutADescriptorAsksTheOwnerAndStillQueues)
{
    RecordingOwner owner;
    ONetSocket socket;
    socket.SetOwner(&owner);
    socket.Send("127.0.0.1", 9, BytesOf("x"), 1);
    EXPECT_EQ(owner.reopened, 1);
    EXPECT_EQ(socket.GetQueuedCount(), 1u);
    // A missing descriptor gives -2, distinct from the -1 of a name that cannot be resolved.
    EXPECT_EQ(socket.SendTo("127.0.0.1", 9, BytesOf("x"), 1), -2);
}

// A socket that has sent once to the peer, so the peer knows its port.
class ConnectedSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(socket.Create());
        select.Attach(&socket);
        socket.Send("127.0.0.1", peer.Port(), BytesOf("hi"), 2);
        select.Dispatch(select.Select(0, 2000));
        ASSERT_EQ(peer.Read(), "hi");
        port = LocalPort(socket);
    }
    Peer peer;
    // Declared before select and so destroyed after it: the select object never outlives the
    // socket attached to it.
    ONetSocket socket;
    ONetSelect select;
    uint16_t port = 0;
};

TEST_F(ConnectedSocket, ReceivedDatagramsQueueAndOversizedOnesAreDropped)
{

    // A full 10240-byte read does not count as a read: it stays queued.
    peer.SendTo(port, std::string(10240, 'a'));
    int32_t d = 0;
    // This loop watches the received count instead of calling PassUntilRead, because a read that
    // fills all 10240 bytes makes Dispatch answer -1 although the datagram was queued.
    for (int i = 0; i < 20 && socket.GetReceivedCount() == 0; ++i) d = select.Dispatch(select.Select(0, 500));
    EXPECT_EQ(d, -1);
    EXPECT_EQ(socket.GetReceivedCount(), 1u);

    peer.SendTo(port, "small");
    EXPECT_EQ(PassUntilRead(select), ONetSelect::DISPATCH_READ);
    // The loop's buffer holds 2052 bytes: the big datagram is dropped, the small one taken.
    std::vector<uint8_t> buffer(2052);
    size_t len = 0;
    uint32_t address = 0;
    uint16_t from = 0;
    // One call passes over the 10240-byte datagram and returns the next that fits. The address
    // comes back in network order but the port in host order, hence htonl on only one of the two
    // checks.
    ASSERT_TRUE(socket.RecvData(buffer.data(), buffer.size(), len, address, from));
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + long(len)), "small");
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(from, peer.Port());
    EXPECT_FALSE(socket.RecvData(buffer.data(), buffer.size(), len, address, from));
}

TEST_F(ConnectedSocket, CloseBothWaysEmptiesBothQueues)
{
    peer.SendTo(port, "reply");
    ASSERT_EQ(PassUntilRead(select), ONetSelect::DISPATCH_READ);
    // No pass follows this Send, so the payload is still queued when Close runs and each queue has
    // one entry to lose.
    socket.Send("127.0.0.1", peer.Port(), BytesOf("later"), 5);
    EXPECT_EQ(socket.GetReceivedCount(), 1u);
    EXPECT_EQ(socket.GetQueuedCount(), 1u);
    socket.Close(SHUT_RDWR);
    EXPECT_EQ(socket.GetDescriptor(), -1);
    EXPECT_EQ(socket.GetReceivedCount(), 0u);
    EXPECT_EQ(socket.GetQueuedCount(), 0u);
    socket.Close(SHUT_RDWR);   // closing again does nothing
}

TEST(ONetSelect, WithoutASocketSelectAnswersZeroAtOnce)
{
    ONetSelect select;
    const auto start = std::chrono::steady_clock::now();
    // With nothing attached there is no descriptor to wait on; the time check below shows that the
    // call returns instead of blocking.
    EXPECT_EQ(select.Select(0), 0);
    EXPECT_EQ(select.Dispatch(0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(ONetSelect, WakeEndsAWaitAtOnce)
{
    ONetSocket socket;
    ASSERT_TRUE(socket.Create());
    ONetSelect select;
    select.Attach(&socket);
    // The thread may call Wake before Select has begun to wait. The wake-up must therefore be
    // remembered, or Select would sit out its full 30000.
    std::thread waker([&] { select.Wake(); });
    const auto start = std::chrono::steady_clock::now();
    // Nothing queued and nothing to read: only the wake-up ends the wait.
    EXPECT_EQ(select.Select(0, 30000), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    waker.join();
    // The wake-up counted as 1 in Select but is no socket traffic, so Dispatch has nothing to
    // report.
    EXPECT_EQ(select.Dispatch(1), 0);
}
