#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RoomKernel/NetSocket/CNetSelect.h"
#include "RoomKernel/NetSocket/CNetSocket.h"
#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWaitMs = 5000;  // bound for anything that must happen

Bytes Record(size_t len, uint8_t seed)
{
    Bytes r(len);
    for (size_t i = 0; i < len; ++i) r[i] = uint8_t(seed + i * 7);
    return r;
}

// A TCP listener on 127.0.0.1 with an ephemeral port; the test drives the
// accepted connection by hand (it may stop reading, reset, split writes).
class Listener {
public:
    explicit Listener(int receiveBuffer = 0)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        if (receiveBuffer > 0) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(listen(m_fd, 4), 0);
        socklen_t len = sizeof(addr);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    ~Listener()
    {
        if (m_conn >= 0) close(m_conn);
        if (m_fd >= 0) close(m_fd);
    }

    uint16_t Port() const { return m_port; }
    int Conn() const { return m_conn; }

    bool Accept()
    {
        pollfd p { m_fd, POLLIN, 0 };
        if (poll(&p, 1, kWaitMs) != 1) return false;
        m_conn = accept(m_fd, nullptr, nullptr);
        return m_conn >= 0;
    }

    void Send(const Bytes& bytes)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            const ssize_t n = send(m_conn, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            off += size_t(n);
        }
    }

    // Takes what has arrived without waiting.
    void ReadAvailable(Bytes& into)
    {
        uint8_t buf[65536];
        for (;;) {
            const ssize_t n = recv(m_conn, buf, sizeof(buf), MSG_DONTWAIT);
            if (n <= 0) return;
            into.insert(into.end(), buf, buf + n);
        }
    }

    void Reset()
    {
        linger l { 1, 0 };
        setsockopt(m_conn, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        close(m_conn);
        m_conn = -1;
    }

    void CloseConn()
    {
        close(m_conn);
        m_conn = -1;
    }

private:
    int m_fd = -1;
    int m_conn = -1;
    uint16_t m_port = 0;
};

// The owner's part, as the kernel plays it: callbacks recorded, a close
// callback takes the socket out of the loop and closes it.
struct Client {
    Client()
    {
        socket.SetNetPack(&pack);
        select.SetCallback(&Client::OnClose, &Client::OnConnect, &Client::OnData, this);
    }

    static void OnClose(void* ctx, int32_t fd)
    {
        auto* self = static_cast<Client*>(ctx);
        self->closedFds.push_back(fd);
        self->select.Delfd(&self->socket);
        self->socket.Close(SHUT_RDWR);
    }
    static void OnConnect(void* ctx, int32_t fd) { static_cast<Client*>(ctx)->connectedFds.push_back(fd); }
    static void OnData(void* ctx, int32_t fd, uint8_t* data, int32_t len)
    {
        static_cast<Client*>(ctx)->frames.emplace_back(data, data + len);
    }

    bool Create()
    {
        return socket.CreateSocketIpv6("127.0.0.1", 0) && socket.SetSocketOpt() == 1 && select.Addfd(&socket);
    }
    bool Connect(uint16_t port) { return Create() && socket.ConntctServer("127.0.0.1", port) == 1; }

    // A connected socket with nothing to send is not watched for writing, so
    // a pass with nothing to do sleeps: briefly here.
    int32_t Pass() { return select.Dispatch(select.Select(0, 20)); }

    // Runs loop passes until the condition holds (bounded).
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            Pass();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    bool Connected()
    {
        return RunUntil([&] { return socket.IsState(CNetSocket::SOCKET_STATE_CONNECTED); });
    }

    // Connects, has the listener accept, and runs the loop until connected.
    ::testing::AssertionResult ConnectTo(Listener& server)
    {
        if (!Connect(server.Port())) return ::testing::AssertionFailure() << "connect failed";
        if (!server.Accept()) return ::testing::AssertionFailure() << "the listener accepted nothing";
        if (!Connected()) return ::testing::AssertionFailure() << "never connected";
        return ::testing::AssertionSuccess();
    }

    int BytesWaitingToBeRead()
    {
        int n = 0;
        ioctl(socket.GetSocket(), FIONREAD, &n);
        return n;
    }

    CNetPackCRS pack;
    CNetSocket socket;
    CNetSelect select;
    std::vector<int32_t> closedFds;
    std::vector<int32_t> connectedFds;
    std::vector<Bytes> frames;
};

// The server's side of the frames, with a packer of its own.
Bytes Frame(CNetPackCRS& pack, const Bytes& record)
{
    Bytes out(DEF_MAX_BUFFER_LEN);
    int32_t len = int32_t(out.size());
    EXPECT_GT(pack.Pack(record.data(), int32_t(record.size()), out.data(), len), 0);
    out.resize(size_t(len));
    return out;
}

struct CutFrame {
    Bytes record;
    uint16_t sequence;
};

// Cuts whole frames from the front of bytes.
std::vector<CutFrame> CutFrames(CNetPackCRS& pack, Bytes& bytes)
{
    std::vector<CutFrame> out;
    for (;;) {
        Bytes body(DEF_MAX_BUFFER_LEN);
        int32_t bodyLen = int32_t(body.size());
        int32_t frameLen = 0;
        const int32_t r = pack.Unpack(bytes.data(), int32_t(bytes.size()), body.data(), bodyLen, frameLen);
        if (r != 1) {
            EXPECT_EQ(r, 0);
            return out;
        }
        body.resize(size_t(bodyLen));
        out.push_back({ body, uint16_t(bytes[6] | bytes[7] << 8) });
        bytes.erase(bytes.begin(), bytes.begin() + frameLen);
    }
}

bool WaitReadable(int fd, int bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
        int n = 0;
        ioctl(fd, FIONREAD, &n);
        if (n >= bytes) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        pollfd p { fd, POLLIN, 0 };
        poll(&p, 1, 10);
    }
}

TEST(CNetSocket, FrameSplitOverTwoReadsIsDeliveredOnce)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server));

    CNetPackCRS serverPack;
    const Bytes record = Record(100, 3);
    const Bytes frame = Frame(serverPack, record);
    server.Send(Bytes(frame.begin(), frame.begin() + 40));
    ASSERT_TRUE(WaitReadable(client.socket.GetSocket(), 40));
    client.Pass();
    EXPECT_EQ(client.BytesWaitingToBeRead(), 0);  // the first part was read
    EXPECT_TRUE(client.frames.empty());

    server.Send(Bytes(frame.begin() + 40, frame.end()));
    ASSERT_TRUE(client.RunUntil([&] { return !client.frames.empty(); }));
    client.Pass();
    ASSERT_EQ(client.frames.size(), 1u);
    EXPECT_EQ(client.frames[0], record);
    EXPECT_TRUE(client.closedFds.empty());
}

TEST(CNetSocket, TwoFramesInOneReadArriveInOrderInOnePass)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server));

    CNetPackCRS serverPack;
    const Bytes first = Record(30, 1);
    const Bytes second = Record(2000, 2);
    Bytes both = Frame(serverPack, first);
    const Bytes f2 = Frame(serverPack, second);
    both.insert(both.end(), f2.begin(), f2.end());
    server.Send(both);
    ASSERT_TRUE(WaitReadable(client.socket.GetSocket(), int(both.size())));
    client.Pass();
    ASSERT_EQ(client.frames.size(), 2u);
    EXPECT_EQ(client.frames[0], first);
    EXPECT_EQ(client.frames[1], second);
}

TEST(CNetSocket, FramesQueuedBeforeConnectingLeaveInOrder)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.Create());
    // More than the 10240-byte cache holds, so some wait in the overflow
    // list; the small record after them must not overtake them.
    std::vector<Bytes> records;
    for (int i = 0; i < 8; ++i) records.push_back(Record(2000, uint8_t(i)));
    records.push_back(Record(6, 99));
    records.push_back(Record(2500, 100));
    for (const auto& r : records) ASSERT_EQ(client.socket.SendData(r.data(), int32_t(r.size())), 1);
    // Refused by the packer: reported, and nothing of them is sent.
    const Bytes tooLong = Record(2543, 0);
    EXPECT_EQ(client.socket.SendData(tooLong.data(), int32_t(tooLong.size())), -2);

    ASSERT_EQ(client.socket.ConntctServer("127.0.0.1", server.Port()), 1);
    ASSERT_TRUE(server.Accept());

    CNetPackCRS serverPack;
    Bytes received;
    std::vector<CutFrame> got;
    ASSERT_TRUE(client.RunUntil([&] {
        server.ReadAvailable(received);
        for (auto& f : CutFrames(serverPack, received)) got.push_back(f);
        return got.size() >= records.size();
    }));
    ASSERT_EQ(got.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(got[i].record, records[i]) << i;
        EXPECT_EQ(got[i].sequence, i);
    }
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(client.closedFds.empty());
}

TEST(CNetSocket, NothingSentWithoutASocketReachesTheNextConnection)
{
    Listener server;
    Client client;
    // Never created, then closed after a connection: both refuse the frame.
    const Bytes stale = Record(6, 7);
    EXPECT_EQ(client.socket.SendData(stale.data(), int32_t(stale.size())), -1);
    ASSERT_TRUE(client.ConnectTo(server));
    client.select.Delfd(&client.socket);
    client.socket.Close(SHUT_RDWR);
    EXPECT_EQ(client.socket.SendData(stale.data(), int32_t(stale.size())), -1);

    // The next connection carries only what was sent on it.
    Listener next;
    ASSERT_TRUE(client.Connect(next.Port()));
    ASSERT_TRUE(next.Accept());
    const Bytes login = Record(6, 42);
    ASSERT_EQ(client.socket.SendData(login.data(), int32_t(login.size())), 1);
    CNetPackCRS serverPack;
    Bytes received;
    std::vector<CutFrame> got;
    ASSERT_TRUE(client.RunUntil([&] {
        next.ReadAvailable(received);
        for (auto& f : CutFrames(serverPack, received)) got.push_back(f);
        return !got.empty();
    }));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].record, login);
}

TEST(CNetSocket, HalfAFrameOfAClosedConnectionNeverPrefixesTheNextOne)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server));
    CNetPackCRS serverPack;
    const Bytes old = Frame(serverPack, Record(100, 5));
    server.Send(Bytes(old.begin(), old.begin() + 40));
    ASSERT_TRUE(WaitReadable(client.socket.GetSocket(), 40));
    client.Pass();
    ASSERT_EQ(client.BytesWaitingToBeRead(), 0);  // the half frame sits in the receive cache
    client.select.Delfd(&client.socket);
    client.socket.Close(SHUT_RDWR);

    // The next connection's first frame arrives on its own.
    Listener next;
    ASSERT_TRUE(client.Connect(next.Port()));
    ASSERT_TRUE(next.Accept());
    CNetPackCRS nextPack;
    const Bytes record = Record(60, 9);
    next.Send(Frame(nextPack, record));
    ASSERT_TRUE(client.RunUntil([&] { return !client.frames.empty() || !client.closedFds.empty(); }));
    EXPECT_TRUE(client.closedFds.empty());
    ASSERT_EQ(client.frames.size(), 1u);
    EXPECT_EQ(client.frames[0], record);
}

TEST(CNetSocket, MalformedFrameClosesThroughTheCloseCallback)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server));
    const int32_t fd = client.socket.GetSocket();

    server.Send(Bytes(20, 0xFF));
    ASSERT_TRUE(client.RunUntil([&] { return !client.closedFds.empty(); }));
    EXPECT_EQ(client.closedFds, std::vector<int32_t> { fd });
    EXPECT_TRUE(client.frames.empty());
    EXPECT_TRUE(client.socket.IsState(CNetSocket::SOCKET_STATE_CLOSED));
    EXPECT_EQ(client.select.GetCount(), 0);
}

TEST(CNetSocket, FrameDeclaringAnOversizedBodyClosesAtOnce)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server));
    // N = 0xFFFF: could never be taken whole, so it is not waited for.
    server.Send(Bytes { 1, 2, 3, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0, 0 });
    ASSERT_TRUE(client.RunUntil([&] { return !client.closedFds.empty(); }));
}

TEST(CNetSocket, PeerCloseAndResetAreCloses)
{
    for (bool reset : { false, true }) {
        SCOPED_TRACE(reset ? "reset" : "close");
        Listener server;
        Client client;
        ASSERT_TRUE(client.ConnectTo(server));
        if (reset) server.Reset();
        else server.CloseConn();
        ASSERT_TRUE(client.RunUntil([&] { return !client.closedFds.empty(); }));
        EXPECT_EQ(client.closedFds.size(), 1u);
    }
}

TEST(CNetSocket, RefusedConnectionIsNeverReportedConnected)
{
    uint16_t port;
    {
        Listener gone;
        port = gone.Port();
    }
    Client client;
    ASSERT_TRUE(client.Create());
    if (client.socket.ConntctServer("127.0.0.1", port) == 1) {
        ASSERT_TRUE(client.RunUntil([&] { return !client.closedFds.empty(); }));
    }
    EXPECT_TRUE(client.connectedFds.empty());
}

TEST(CNetSocket, ConnectReportsOnceWhenItCompletesLater)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.Connect(server.Port()));
    const bool immediate = client.socket.IsState(CNetSocket::SOCKET_STATE_CONNECTED);
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(client.Connected());
    for (int i = 0; i < 3; ++i) client.Pass();
    // A connect that completed inside ConntctServer gets no callback.
    EXPECT_EQ(client.connectedFds.size(), immediate ? 0u : 1u);
}

TEST(CNetSocket, StalledPeerEndsWithACloseAtTheCapNotGrowingMemory)
{
    Listener server(4096);  // a peer that reads nothing and buffers little
    Client client;
    ASSERT_TRUE(client.ConnectTo(server));

    const Bytes record = Record(2000, 5);
    const int frameLen = 2000 + 2 + 6 + 13;  // body padded to 2008
    int64_t accepted = 0;
    int32_t result = 1;
    // Far more than the cap plus any socket buffers could take.
    for (int i = 0; i < 20000 && result == 1; ++i) {
        result = client.socket.SendData(record.data(), int32_t(record.size()));
        if (result == 1) accepted += frameLen;
        pollfd p { client.socket.GetSocket(), POLLOUT, 0 };
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLOUT)) client.Pass();
    }
    ASSERT_EQ(result, -1);
    EXPECT_TRUE(client.closedFds.empty());

    // What the client holds itself is what it accepted less what the two
    // kernels hold: the cache and the list, at most 10240 bytes + 1 MiB.
    int clientQueue = 0, serverQueue = 0;
    ioctl(client.socket.GetSocket(), SIOCOUTQ, &clientQueue);
    ioctl(server.Conn(), FIONREAD, &serverQueue);
    const int64_t held = accepted - clientQueue - serverQueue;
    EXPECT_LE(held, CNetSocket::MAX_SEND_OVERFLOW_LEN + CNetSocket::SEND_CACHE_LEN);
    EXPECT_GT(held, CNetSocket::MAX_SEND_OVERFLOW_LEN - frameLen);

    // Nothing more is taken, and the next pass closes through the callback.
    EXPECT_EQ(client.socket.SendData(record.data(), int32_t(record.size())), -1);
    const int32_t fd = client.socket.GetSocket();
    client.Pass();
    EXPECT_EQ(client.closedFds, std::vector<int32_t> { fd });
    EXPECT_FALSE(client.socket.IsSendOverflowed());  // Close starts afresh
}

TEST(CNetSelect, RegistersAtMostTwoSocketsEachOnce)
{
    CNetPackCRS pack;
    CNetSocket a, b, c, none;
    for (CNetSocket* s : { &a, &b, &c }) {
        s->SetNetPack(&pack);
        ASSERT_TRUE(s->CreateSocketIpv6("127.0.0.1", 1));
    }
    CNetSelect select;
    EXPECT_FALSE(select.Addfd(nullptr));
    EXPECT_FALSE(select.Addfd(&none));  // no descriptor: never in a select set
    EXPECT_TRUE(select.Addfd(&a));
    EXPECT_FALSE(select.Addfd(&a));
    EXPECT_TRUE(select.Addfd(&b));
    EXPECT_FALSE(select.Addfd(&c));
    EXPECT_EQ(select.GetCount(), 2);
    EXPECT_TRUE(select.Delfd(&a));
    EXPECT_FALSE(select.Delfd(&a));
    EXPECT_EQ(select.GetCount(), 1);
    EXPECT_TRUE(select.Addfd(&c));
    EXPECT_EQ(select.GetCount(), 2);
    EXPECT_EQ(select.Select(1), 0);  // only flag 0 selects
    EXPECT_EQ(select.Dispatch(0), 0);
}

TEST(CNetSelect, AnIdleConnectedSocketSleepsUntilDataOrAWake)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server));

    // Nothing to send and nothing arriving: the pass sleeps until woken.
    auto woken = std::async(std::launch::async, [&] { return client.select.Select(0, 30000); });
    EXPECT_EQ(woken.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "a pass with nothing to do returned";
    client.select.Wake();
    ASSERT_EQ(woken.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(woken.get(), 0) << "a wake alone is no socket event";

    // A frame queued while the pass sleeps leaves with the pass a wake starts.
    const Bytes record = Record(100, 4);
    auto sending = std::async(std::launch::async, [&] { return client.Pass(); });
    ASSERT_EQ(client.socket.SendData(record.data(), int32_t(record.size())), 1);
    client.select.Wake();
    ASSERT_EQ(sending.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    ASSERT_TRUE(client.RunUntil([&] { return !client.socket.HasDataToSend(); }));
    pollfd arrived { server.Conn(), POLLIN, 0 };
    ASSERT_EQ(poll(&arrived, 1, kWaitMs), 1);
    CNetPackCRS serverPack;
    Bytes received;
    server.ReadAvailable(received);
    auto frames = CutFrames(serverPack, received);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].record, record);
}

// The pace between passes never holds back bytes that have arrived: with a
// frame already in the socket's buffer, or one that arrives while it waits,
// a pause of 30 s ends at once; with nothing arriving it runs its course.
TEST(CNetSelect, ThePaceEndsAsSoonAsBytesAreThere)
{
    Listener server;
    Client client;
    ASSERT_TRUE(client.ConnectTo(server));
    EXPECT_FALSE(client.select.WaitForData(0)) << "nothing has arrived";

    CNetPackCRS serverPack;
    server.Send(Frame(serverPack, Record(60, 1)));
    ASSERT_TRUE(WaitReadable(client.socket.GetSocket(), 1));
    auto buffered = std::async(std::launch::async, [&] { return client.select.WaitForData(30000); });
    ASSERT_EQ(buffered.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready)
        << "a frame in the buffer waited for the pace";
    EXPECT_TRUE(buffered.get());
    ASSERT_TRUE(client.RunUntil([&] { return client.frames.size() == 1; }));

    // A wake is no reason to end the pace; bytes arriving during it are.
    auto waiting = std::async(std::launch::async, [&] { return client.select.WaitForData(30000); });
    client.select.Wake();
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    server.Send(Frame(serverPack, Record(60, 2)));
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready)
        << "a frame arriving during the pace waited for its end";
    EXPECT_TRUE(waiting.get());
}

TEST(CNetSocket, WithoutDescriptorNothingConnects)
{
    CNetPackCRS pack;
    CNetSocket socket;
    socket.SetNetPack(&pack);
    EXPECT_EQ(socket.GetSocket(), -1);
    EXPECT_EQ(socket.SetSocketOpt(), 0);
    EXPECT_EQ(socket.ConntctServer("127.0.0.1", 1), 0);
    EXPECT_TRUE(socket.IsState(CNetSocket::SOCKET_STATE_CLOSED));
    ASSERT_TRUE(socket.CreateSocketIpv6("127.0.0.1", 1));
    EXPECT_EQ(socket.ConntctServer("not-an-address", 1), 0);
    EXPECT_EQ(socket.Close(SHUT_RDWR), 1);
    EXPECT_EQ(socket.GetSocket(), -1);
}

// Connects, sends one line and returns once the client's TCP holds the
// server's acknowledgement of it, its mark in mark.
void SendUntilAcknowledged(Listener& server, Client& client, CNetSocket::STRU_SEND_MARK& mark)
{
    ASSERT_TRUE(client.ConnectTo(server));
    const Bytes line = Record(400, 3);
    ASSERT_EQ(client.socket.SendData(line.data(), int32_t(line.size()), &mark), 1);
    CNetPackCRS serverPack;
    Bytes received;
    ASSERT_TRUE(client.RunUntil([&] {
        server.ReadAvailable(received);
        return !CutFrames(serverPack, received).empty();
    }));
    // The server's byte comes after its acknowledgement of the line: once
    // the client can read it, the client's TCP has taken that acknowledgement.
    server.Send(Bytes { 1 });
    ASSERT_TRUE(WaitReadable(client.socket.GetSocket(), 1));
    ASSERT_GE(client.socket.GetAckedBytes(mark.iConnection), int64_t(mark.iEnd));
}

} // namespace

// A server that acknowledges a line and then closes (a kick) has the line;
// what a stalled one never acknowledged it has not, close or no close.
TEST(CNetSocket, ACloseKeepsWhatThePeerAcknowledgedAndNoMore)
{
    {
        SCOPED_TRACE("acknowledged, then closed");
        Listener server;
        Client client;
        CNetSocket::STRU_SEND_MARK mark;
        ASSERT_NO_FATAL_FAILURE(SendUntilAcknowledged(server, client, mark));
        client.select.Delfd(&client.socket);
        client.socket.Close(SHUT_RDWR);
        EXPECT_GE(client.socket.GetAckedBytes(mark.iConnection), int64_t(mark.iEnd));
    }
    {
        SCOPED_TRACE("never acknowledged, then closed");
        Listener server(2048);  // reads nothing and buffers little
        Client client;
        ASSERT_TRUE(client.ConnectTo(server));
        const Bytes line = Record(2000, 5);
        CNetSocket::STRU_SEND_MARK mark;
        for (int i = 0; i < 64; ++i) ASSERT_EQ(client.socket.SendData(line.data(), int32_t(line.size()), &mark), 1);
        for (int i = 0; i < 8; ++i) client.Pass();
        ASSERT_LT(client.socket.GetAckedBytes(mark.iConnection), int64_t(mark.iEnd));
        client.select.Delfd(&client.socket);
        client.socket.Close(SHUT_RDWR);
        EXPECT_LT(client.socket.GetAckedBytes(mark.iConnection), int64_t(mark.iEnd));
        // Nor does a later connection answer for the ended one's bytes.
        Listener next;
        ASSERT_TRUE(client.ConnectTo(next));
        EXPECT_LT(client.socket.GetAckedBytes(mark.iConnection), int64_t(mark.iEnd));
    }
}

TEST(CNetSocket, AReconnectThatFailsLeavesThePreviousConnectionsAcknowledgement)
{
    Listener server;
    Client client;
    CNetSocket::STRU_SEND_MARK mark;
    ASSERT_NO_FATAL_FAILURE(SendUntilAcknowledged(server, client, mark));
    client.select.Delfd(&client.socket);
    client.socket.Close(SHUT_RDWR);
    ASSERT_GE(client.socket.GetAckedBytes(mark.iConnection), int64_t(mark.iEnd));
    // The kernel's reconnect: a new socket, a connect that fails at once (the
    // host is no address), and the close of that empty connection. The line
    // waits for its answer across all of it.
    ASSERT_TRUE(client.socket.CreateSocketIpv6("not-an-ip", server.Port()));
    ASSERT_EQ(client.socket.SetSocketOpt(), 1);
    ASSERT_EQ(client.socket.ConntctServer("not-an-ip", server.Port()), 0);
    client.socket.Close(SHUT_RDWR);
    EXPECT_GE(client.socket.GetAckedBytes(mark.iConnection), int64_t(mark.iEnd));
}
