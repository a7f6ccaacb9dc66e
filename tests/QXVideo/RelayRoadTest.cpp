// The relay road of the datagram transport against the loopback relay peer,
// and the relay settings file.
#include "EngineLogCapture.h"
#include "TricklePeer.h"

#include "QXVideo/CEngineSetting.h"
#include "QXVideo/QXSocket/CQXSocketIni.h"
#include "QXVideo/QXSocket/CUDP.h"
#include "peers/DatagramPeer.h"
#include "peers/DebianProgram.h"
#include "peers/RelayServerPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <thread>
#include <vector>

using namespace cohost;

namespace {

// Points the engine at a settings file naming the relay, for one test.
class RelaySettings {
public:
    explicit RelaySettings(const std::string& text)
    {
        m_folder = peers::DebianProgram::makeScratchFolder("qxsocket");
        m_path = m_folder + "/QXSocket.ini";
        peers::DebianProgram::writeFile(m_path, text);
        CEngineSetting::SetRelaySettingsPath(m_path);
    }
    ~RelaySettings()
    {
        CEngineSetting::SetRelaySettingsPath("");
        std::remove(m_path.c_str());
        std::remove(m_folder.c_str());
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_folder;
    std::string m_path;
};

std::string ServerSection(uint16_t port)
{
    return "[Server]\nIP=127.0.0.1\nPort=" + std::to_string(port) + "\n";
}

IUDP* NewUdp(uint16_t proxyType)
{
    ITransport* p = nullptr;
    CreateTransport("UDP", &p);
    IUDP* udp = p->AsUDP();
    udp->SetProxyType(proxyType);
    return udp;
}

} // namespace

TEST(RelaySettingsFile, TextAndNumberReaders)
{
    RelaySettings settings(
        "; relay of the engine\n"
        "[other]\nIP=10.0.0.1\nPort=1\n"
        "[ server ]\n"
        "  ip = \"relay.example\"  \n"
        "Port=0x1F90\n"
        "[Next]\nPort=9\n");
    // The text reader ignores case and trims names and quotes.
    EXPECT_EQ(CQXSocketIni::ReadText(settings.path(), "Server", "IP", "dflt"), "relay.example");
    // The number reader wants "[Server]" exactly: "[ server ]" is not it.
    EXPECT_EQ(CQXSocketIni::ReadNumber(settings.path(), "Server", "Port", 80), 80u);

    struct Row { const char* file; unsigned long port; };
    const Row rows[] = {
        {"[Server]\nPort=8080\n", 8080},
        {"[Server]\nPort=0x1F90\n", 8080},
        {"[Server]\nPort=010\n", 8},           // leading zero: octal
        {"[Server]\nPort=0\n", 443},           // 0 means the default
        {"[Server]\nPort=\n", 443},
        {"[Server]\nPort = 8080\n", 443},      // the key must be followed by "=" at once
        {"[Server]\n[Next]\nPort=8080\n", 443}, // the next section ends ours
        {"[server]\nPort=8080\n", 443},        // the section name is case-sensitive here
    };
    for (const Row& row : rows) {
        RelaySettings one(row.file);
        EXPECT_EQ(CQXSocketIni::ReadNumber(one.path(), "Server", "Port", 443), row.port) << row.file;
    }
}

TEST(RelaySettingsFile, MissingOrRelativePathGivesDefaultsAndBadPortsAreRefused)
{
    EXPECT_EQ(CQXSocketIni::ReadText("", "Server", "IP", "d"), "d");
    EXPECT_EQ(CQXSocketIni::ReadText("QXSocket.ini", "Server", "IP", "d"), "d");
    EXPECT_EQ(CQXSocketIni::ReadNumber("/nonexistent/QXSocket.ini", "Server", "Port", 80), 80u);
    CEngineSetting::SetDefaultRelayHost("relay.default");
    EXPECT_EQ(CQXSocketIni::RelayHost(), "relay.default");
    CEngineSetting::SetDefaultRelayHost(CEngineSetting::DEFAULT_RELAY_HOST);
    EXPECT_EQ(CQXSocketIni::RelayPort(80), 80);
    EXPECT_EQ(CQXSocketIni::RelayPort(443), 443);
    RelaySettings settings("[Server]\nPort=70000\n");
    EXPECT_EQ(CQXSocketIni::RelayPort(443), 443);
}

TEST(RelayRoad, DatagramRoundTripThroughTheLoopbackRelay)
{
    peers::RelayServerPeer relay;
    peers::DatagramPeer echo(/*echo=*/true);
    RelaySettings settings(ServerSection(relay.port()));

    IUDP* udp = NewUdp(PROXY_TCP_RELAY);
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind(nullptr, 0), 1);
    // The relay's register reply names its own address and datagram port.
    EXPECT_EQ(udp->GetBindAddress(), "127.0.0.1");
    EXPECT_EQ(udp->GetBindPort(), relay.datagramPort());

    const std::string text = "through the relay";
    ASSERT_EQ(udp->SentTo(text.data(), static_cast<int>(text.size()), "127.0.0.1", echo.port()), 1);
    char buffer[256];
    int len = sizeof buffer;
    std::string from;
    uint16_t port = 0;
    ASSERT_EQ(udp->RecvFrom(buffer, len, &from, &port, nullptr), 1);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(len)), text);
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(port, echo.port());
    // The echo peer saw the datagram come from the relay's datagram port.
    ASSERT_TRUE(echo.waitForCount(1, peers::kPeerWait));
    EXPECT_EQ(echo.received()[0].fromPort, relay.datagramPort());

    // A name the device cannot resolve goes to the relay as a host record.
    ASSERT_EQ(udp->SentTo("x", 1, "localhost", echo.port()), 1);
    ASSERT_TRUE(relay.waitForRecords(3, peers::kPeerWait));
    EXPECT_EQ(relay.records()[0][0], 0x01); // register
    EXPECT_EQ(relay.records()[1][0], 0x03); // datagram to an address

    // A datagram in pieces travels in one record, joined.
    char head[] = "in ", rest[] = "pieces";
    const iovec pieces[] = {{head, 3}, {rest, 6}};
    ASSERT_EQ(udp->SentPiecesTo(pieces, 2, "127.0.0.1", echo.port()), 1);
    ASSERT_TRUE(echo.waitForCount(3, peers::kPeerWait));
    const auto joined = echo.received()[2].bytes;
    EXPECT_EQ(std::string(joined.begin(), joined.end()), "in pieces");

    ASSERT_EQ(udp->Close(), 1);
    udp->Release();
}

TEST(RelayRoad, RelayThatNeverAnswersFailsTheBindWithinItsFiveSeconds)
{
    peers::RelayServerPeer silent;
    silent.setSilent(true);
    // A byte every quarter second: no single read waits long, the whole does.
    TricklePeer trickling(0x00);
    for (uint16_t port : {silent.port(), trickling.port()}) {
        SCOPED_TRACE(port == silent.port() ? "silent" : "trickling");
        RelaySettings settings(ServerSection(port));
        IUDP* udp = NewUdp(PROXY_TCP_RELAY);
        ASSERT_EQ(udp->CreateUDP(), 1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(udp->Bind(nullptr, 0), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        EXPECT_FALSE(udp->IsBinded());
        udp->Release();
    }
}

// A relay host whose listener never accepts and whose queue is full: the
// system answers no SYN, and a blocking connect waits through the kernel's
// retries (over two minutes). The bind gives up within its five seconds.
TEST(RelayRoad, RelayThatNeverAcceptsGivesUpWithinItsFiveSeconds)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // Connections the listener never takes, until one stays unanswered.
    std::vector<int> queued;
    bool full = false;
    for (int i = 0; i < 16 && !full; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            continue;
        pollfd ready{fd, POLLOUT, 0};
        full = ::poll(&ready, 1, 300) == 0;
    }
    ASSERT_TRUE(full) << "the listener's queue never filled";

    RelaySettings settings(ServerSection(ntohs(address.sin_port)));
    IUDP* udp = NewUdp(PROXY_TCP_RELAY);
    ASSERT_EQ(udp->CreateUDP(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(udp->Bind(nullptr, 0), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(6500));
    EXPECT_GE(took, std::chrono::milliseconds(4500)) << "the connect had its five seconds";
    EXPECT_FALSE(udp->IsBinded());
    udp->Release();
    for (int fd : queued)
        ::close(fd);
    ::close(listener);
}

TEST(RelayRoad, UnreachableRelayFailsTheBind)
{
    uint16_t closedPort = peers::DebianProgram::freeTcpPort();
    RelaySettings settings(ServerSection(closedPort));
    IUDP* udp = NewUdp(PROXY_TCP_RELAY);
    ASSERT_EQ(udp->CreateUDP(), 1);
    EXPECT_EQ(udp->Bind(nullptr, 0), 0);
    udp->Release();
}

TEST(RelayRoad, FramesOfManySendingThreadsReachTheRelayWhole)
{
    peers::RelayServerPeer relay;
    peers::DatagramPeer sink;
    RelaySettings settings(ServerSection(relay.port()));
    IUDP* udp = NewUdp(PROXY_TCP_RELAY);
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind(nullptr, 0), 1);

    // A small send buffer and many bytes at once: the stream's buffer fills
    // and senders wait in the middle of their frames.
    const int sendBuffer = 2048;
    ASSERT_EQ(udp->SetSockOpt(SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer), 1);
    constexpr int kThreads = 8;
    constexpr int kFrames = 150;
    constexpr size_t kBytes = 2000;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int f = 0; f < kFrames; ++f) {
                std::vector<uint8_t> data(kBytes, uint8_t(t + 1));
                data[0] = uint8_t(f >> 8);
                data[1] = uint8_t(f);
                udp->SentToAddr(data.data(), int(data.size()), htonl(INADDR_LOOPBACK), sink.port());
            }
        });
    }
    for (auto& sender : senders)
        sender.join();
    const size_t expected = 1 + size_t(kThreads) * kFrames; // the register record first
    EXPECT_TRUE(relay.waitForRecords(expected, std::chrono::seconds(20)));

    // Every datagram record arrived whole: its thread's fill byte throughout,
    // each frame number of each thread once.
    std::map<int, std::vector<int>> framesOfThread;
    const auto records = relay.records();
    for (size_t i = 1; i < records.size(); ++i) {
        const auto& record = records[i];
        ASSERT_EQ(record.size(), 13 + kBytes) << "record " << i;
        ASSERT_EQ(record[0], 0x03);
        const uint8_t fill = record[13 + 2];
        for (size_t b = 13 + 2; b < record.size(); ++b)
            ASSERT_EQ(record[b], fill) << "record " << i << " byte " << b;
        framesOfThread[fill].push_back(record[13] << 8 | record[14]);
    }
    ASSERT_EQ(framesOfThread.size(), size_t(kThreads));
    for (auto& [fill, frames] : framesOfThread) {
        // One thread's frames keep their order on the stream.
        std::vector<int> inOrder(kFrames);
        for (int f = 0; f < kFrames; ++f)
            inOrder[size_t(f)] = f;
        EXPECT_EQ(frames, inOrder) << "thread " << int(fill);
    }
    ASSERT_EQ(udp->Close(), 1);
    udp->Release();
}
