// The proxy roads against Debian's real proxies, each started unprivileged on
// a free loopback port for one test and stopped at its end: tinyproxy (HTTP
// CONNECT with Basic authorization), microsocks (SOCKS5 with user and
// password, read back from a tshark capture) and danted (UDP ASSOCIATE).
#include "EngineLogCapture.h"

#include "QXVideo/CEngineSetting.h"
#include "QXVideo/QXSocket/CTCP.h"
#include "QXVideo/QXSocket/CUDP.h"
#include "peers/DatagramPeer.h"
#include "peers/DebianProgram.h"
#include "peers/LoopbackServer.h"
#include "peers/PacketCapture.h"
#include "peers/RelayServerPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace cohost;
using peers::DebianProgram;

namespace {

// Tests of the datagram and stream transports through a proxy: a daemon is started, NewUdp or
// NewTcp builds a transport pointed at its port, and traffic to a loopback peer is checked on its
// return. The HTTP tests end at a relay peer, so they also write a relay settings file, which must
// be in place before Bind or Connect; the SOCKS5 tests reach echo peers with no relay peer. Daemon
// and RelaySettingsFile clean up in their destructors, so a test that leaves early on a failed
// ASSERT still stops its proxy and changes the process-wide settings path back.
constexpr const char* kUser = "alice";
constexpr const char* kPassword = "s3cret-pw";

// One Debian daemon in its own scratch folder.
class Daemon {
public:
    // The folder exists from construction on, because the configuration files are written through
    // file() before start() runs.
    explicit Daemon(const std::string& name) : m_folder(DebianProgram::makeScratchFolder(name)) {}
    ~Daemon() { m_program.stop(); }

    std::string file(const std::string& name) const { return m_folder + "/" + name; }
    // True only when the process was launched and its port then answered. The wait matters: a
    // daemon that has started but does not listen yet would refuse the first connection. A failed
    // launch skips the wait.
    bool start(const std::vector<std::string>& argv, uint16_t port)
    {
        m_port = port;
        return m_program.start(argv, file("output.log")) && m_program.waitForTcpPort(port);
    }
    uint16_t port() const { return m_port; }
    std::string output() const { return m_program.output(); }

private:
    std::string m_folder;
    uint16_t m_port = 0;
    DebianProgram m_program;
};

class RelaySettingsFile {
public:
    // The relay peer must already have its port, since the number is written into the file here; a
    // relay on 40000 gives "Port=40000". Keep the object in scope until the transport has
    // connected.
    explicit RelaySettingsFile(uint16_t relayPort)
    {
        m_folder = DebianProgram::makeScratchFolder("qxsocket");
        DebianProgram::writeFile(m_folder + "/QXSocket.ini", "[Server]\nIP=127.0.0.1\nPort=" + std::to_string(relayPort) + "\n");
        CEngineSetting::SetRelaySettingsPath(m_folder + "/QXSocket.ini");
    }
    // The setting is shared by the whole process, so it must stop naming this test's file before
    // another test runs.
    ~RelaySettingsFile() { CEngineSetting::SetRelaySettingsPath(""); }

private:
    std::string m_folder;
};

bool StartTinyproxy(Daemon& daemon)
{
    // The port is picked first because it is needed twice: in the configuration text and in the
    // wait inside start().
    const uint16_t port = DebianProgram::freeTcpPort();
    DebianProgram::writeFile(daemon.file("tinyproxy.conf"),
        "Port " + std::to_string(port) + "\n"
        "Listen 127.0.0.1\n"
        "Timeout 30\n"
        "MaxClients 8\n"
        "Allow 127.0.0.1\n"
        "BasicAuth " + std::string(kUser) + " " + kPassword + "\n"
        "LogLevel Info\n");
    // With -d tinyproxy stays in the foreground, so the process that Daemon stops is the proxy
    // itself and not a parent that has already exited.
    return daemon.start({"/usr/bin/tinyproxy", "-d", "-c", daemon.file("tinyproxy.conf")}, port);
}

bool StartMicrosocks(Daemon& daemon)
{
    const uint16_t port = DebianProgram::freeTcpPort();
    return daemon.start({"/usr/bin/microsocks", "-i", "127.0.0.1", "-p", std::to_string(port), "-u", kUser, "-P", kPassword}, port);
}

bool StartDante(Daemon& daemon)
{
    const uint16_t port = DebianProgram::freeTcpPort();
    // Dante checks two rule sets: "client pass" admits the TCP connection, "socks pass" the
    // request made over it. udpreply has to be listed beside udpassociate, or the echo peer's
    // answers would not be let back through.
    DebianProgram::writeFile(daemon.file("danted.conf"),
        "logoutput: " + daemon.file("danted.log") + "\n"
        "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
        "external: 127.0.0.1\n"
        "clientmethod: none\n"
        "socksmethod: none\n"
        "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
        "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect udpassociate udpreply\n}\n");
    // The pid file goes into the scratch folder because an unprivileged process cannot write to
    // the system's usual place for it.
    return daemon.start({"/usr/sbin/danted", "-f", daemon.file("danted.conf"), "-p", daemon.file("danted.pid")}, port);
}

// Only configures the transport: the caller still has to call CreateUDP and then Bind, and must
// Release the pointer when done.
IUDP* NewUdp(uint16_t type, uint16_t proxyPort, const char* user, const char* password)
{
    ITransport* p = nullptr;
    CreateTransport("UDP", &p);
    IUDP* udp = p->AsUDP();
    udp->SetProxyType(type);
    udp->SetProxyInfo("127.0.0.1", proxyPort, user, password);
    return udp;
}

// Unlike NewUdp, the proxy is handed over in Create itself, so Connect is the only step left. The
// caller must Release the result.
ITCP* NewTcp(uint16_t type, uint16_t proxyPort, const char* user, const char* password)
{
    ITransport* p = nullptr;
    CreateTransport("TCP", &p);
    ITCP* tcp = p->AsTCP();
    tcp->Create(type, "127.0.0.1", proxyPort, user, password);
    return tcp;
}

// A TCP peer that echoes what it receives.
struct EchoServer {
    // The callback captures this and uses server only once data arrives, after construction. The
    // object must stay where it was built, since a copy's callback would still point at the first
    // one.
    EchoServer()
        : server({.accepted = {}, .received = [this](int, peers::Bytes& pending) {
              server.send(pending);
              pending.clear();
          }, .closed = {}})
    {
    }
    peers::LoopbackServer server;
};

// Loops because TCP may split a message: "pi" and then "ng" take two rounds for a want of 4. A
// close or an error ends it early with the partial text, which the caller's comparison then shows.
// It can also return more than want, as a read takes up to 256 bytes.
std::string RecvText(ITCP* tcp, size_t want)
{
    std::string got;
    char buffer[256];
    while (got.size() < want) {
        int n = tcp->Recv(buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

} // namespace

TEST(HttpProxyRoad, TinyproxyWithBasicAuthCarriesTheRelayTunnel)
{
    Daemon tinyproxy("tinyproxy");
    ASSERT_TRUE(StartTinyproxy(tinyproxy)) << tinyproxy.output();
    peers::RelayServerPeer relay;
    peers::DatagramPeer echo(/*echo=*/true);
    RelaySettingsFile settings(relay.port());
    EngineLogCapture log;

    IUDP* udp = NewUdp(PROXY_HTTP, tinyproxy.port(), kUser, kPassword);
    ASSERT_EQ(udp->CreateUDP(), 1);
    // The proxy and the relay are first contacted here, so a refusal by either shows up as a
    // failed Bind and not in CreateUDP.
    ASSERT_EQ(udp->Bind(nullptr, 0), 1) << tinyproxy.output();
    EXPECT_EQ(udp->GetBindPort(), relay.datagramPort());
    const std::string text = "via tinyproxy";
    ASSERT_EQ(udp->SentTo(text.data(), static_cast<int>(text.size()), "127.0.0.1", echo.port()), 1);
    char buffer[256];
    // Goes in as the buffer's capacity and comes back as the datagram's size, here from 256 to 13.
    int len = sizeof buffer;
    uint16_t port = 0;
    ASSERT_EQ(udp->RecvFrom(buffer, len, nullptr, &port, nullptr), 1);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(len)), text);
    // The sender reported is the echo peer behind the relay, not the relay that delivered the
    // datagram.
    EXPECT_EQ(port, echo.port());
    udp->Close();
    udp->Release();

    // The password reaches no log line, only that one was given.
    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    // Also proves that the log captured the proxy step, so the password search above did not pass
    // merely on an empty log.
    EXPECT_TRUE(log.contains("auth=yes"));
}

TEST(HttpProxyRoad, RefusedCredentialsFailTheBind)
{
    Daemon tinyproxy("tinyproxy");
    ASSERT_TRUE(StartTinyproxy(tinyproxy)) << tinyproxy.output();
    peers::RelayServerPeer relay;
    RelaySettingsFile settings(relay.port());

    struct Row { const char* user; const char* password; const char* status; };
    const Row rows[] = {
        // No user: no authorization line at all, and the proxy asks for one.
        {"", "", "代理应答 407"},
        // A wrong password: tinyproxy 1.11 answers a CONNECT with bad
        // credentials 401 rather than 407; either way the bind fails.
        {kUser, "wrong", "代理应答 401"},
        {kUser, "", "代理应答 401"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.password);
        // A fresh log for each row, so a status logged for an earlier row cannot satisfy this one.
        EngineLogCapture log;
        IUDP* udp = NewUdp(PROXY_HTTP, tinyproxy.port(), row.user, row.password);
        ASSERT_EQ(udp->CreateUDP(), 1);
        EXPECT_EQ(udp->Bind(nullptr, 0), 0);
        EXPECT_FALSE(udp->IsBinded());
        EXPECT_TRUE(log.contains(row.status)) << ::testing::PrintToString(log.lines());
        udp->Release();
    }
    // The relay never heard from us.
    EXPECT_TRUE(relay.records().empty());
}

TEST(HttpProxyRoad, StreamTunnelThroughTinyproxyAndTheRelay)
{
    Daemon tinyproxy("tinyproxy");
    ASSERT_TRUE(StartTinyproxy(tinyproxy)) << tinyproxy.output();
    peers::RelayServerPeer relay;
    RelaySettingsFile settings(relay.port());

    ITCP* tcp = NewTcp(PROXY_HTTP, tinyproxy.port(), kUser, kPassword);
    // Nothing has to listen on 5555: the relay peer records the request and answers the stream
    // itself.
    ASSERT_EQ(tcp->Connect("127.0.0.1", 5555), 1);
    ASSERT_TRUE(relay.waitForRecords(1, peers::kPeerWait));
    // The last two bytes are the port, low byte first: 0xb3 + 0x15 * 256 = 179 + 5376 = 5555.
    EXPECT_EQ(relay.records()[0], (peers::Bytes{1, 1, 127, 0, 0, 1, 0, 0, 0, 0, 0xb3, 0x15}));
    // The relay peer echoes the stream after the connect record.
    EXPECT_EQ(tcp->Send("ping", 4), 4);
    EXPECT_EQ(RecvText(tcp, 4), "ping");
    tcp->Close();
    tcp->Release();
}

TEST(Socks5Road, MicrosocksWithUserAndPasswordCapturedByTshark)
{
    Daemon microsocks("microsocks");
    ASSERT_TRUE(StartMicrosocks(microsocks)) << microsocks.output();
    EchoServer echo;

    // Capture only this proxy's port on the loopback interface.
    peers::PacketCapture capture(DebianProgram::makeScratchFolder("socks-capture"));
    // Must run before the first connection, or the greeting and the sub-negotiation would be
    // missing from the capture.
    ASSERT_TRUE(capture.start({microsocks.port()})) << capture.log();

    ITCP* tcp = NewTcp(PROXY_SOCKS5, microsocks.port(), kUser, kPassword);
    ASSERT_EQ(tcp->Connect("127.0.0.1", echo.server.port()), 1);
    EXPECT_EQ(tcp->Send("hello", 5), 5);
    EXPECT_EQ(RecvText(tcp, 5), "hello");
    tcp->Close();
    tcp->Release();

    // A wrong password fails the connect.
    tcp = NewTcp(PROXY_SOCKS5, microsocks.port(), kUser, "wrong");
    EXPECT_EQ(tcp->Connect("127.0.0.1", echo.server.port()), 0);
    tcp->Release();

    capture.stop();

    // The -d option is needed because the proxy sits on a random port, which tshark would not
    // decode as SOCKS by itself. Fields print in the order of the -e options with "|" between
    // them, so a search text spanning several bars checks neighbouring fields of one packet.
    const std::string fields = capture.decode(
        {"-d", "tcp.port==" + std::to_string(microsocks.port()) + ",socks", "-Y", "socks",
         "-T", "fields", "-E", "separator=|", "-e", "socks.version", "-e", "socks.auth_method",
         "-e", "socks.auth_accepted_method", "-e", "socks.username", "-e", "socks.password",
         "-e", "socks.command", "-e", "socks.dst", "-e", "socks.dstport", "-e", "socks.results"});
    // The greeting offers no-auth and user/password; the proxy picks 2; the
    // sub-negotiation carries the user; the request is CONNECT to the echo
    // server's address and port; the proxy answers success (0).
    EXPECT_NE(fields.find("5|0,2|"), std::string::npos) << fields;
    EXPECT_NE(fields.find("|2|"), std::string::npos) << fields;
    EXPECT_NE(fields.find(std::string("|") + kUser + "|" + kPassword + "|"), std::string::npos) << fields;
    EXPECT_NE(fields.find("|1|127.0.0.1|" + std::to_string(echo.server.port()) + "|"), std::string::npos) << fields;
    // Shows that the second attempt got as far as sending its password, so its Connect failed on
    // the credentials and not earlier.
    EXPECT_NE(fields.find("|wrong|"), std::string::npos) << fields;
}

TEST(Socks5Road, DanteUdpAssociateEchoesADatagram)
{
    Daemon dante("danted");
    ASSERT_TRUE(StartDante(dante)) << dante.output();
    peers::DatagramPeer echo(/*echo=*/true);

    IUDP* udp = NewUdp(PROXY_SOCKS5, dante.port(), "", "");
    ASSERT_EQ(udp->CreateUDP(), 1);
    ASSERT_EQ(udp->Bind(nullptr, 0), 1);
    EXPECT_NE(udp->GetProxyPort(), 0);           // the relay's port
    EXPECT_NE(udp->GetProxyPort(), dante.port());
    // A SOCKS5 UDP association lasts only as long as the TCP connection that asked for it, so that
    // connection has to stay open after Bind.
    EXPECT_EQ(udp->IsSocksAlive(), 1);

    const std::string text = "via dante";
    ASSERT_EQ(udp->SentTo(text.data(), static_cast<int>(text.size()), "127.0.0.1", echo.port()), 1);
    char buffer[256];
    int len = sizeof buffer;
    std::string from;
    uint16_t port = 0;
    // Starts at a value that is neither 0 nor 1, so a receive that leaves it unwritten fails the
    // check below.
    uint8_t isInter = 9;
    ASSERT_EQ(udp->RecvFrom(buffer, len, &from, &port, &isInter), 1);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(len)), text);
    EXPECT_EQ(from, "127.0.0.1");
    EXPECT_EQ(port, echo.port());
    EXPECT_EQ(isInter, 0); // it came through the relay

    // A direct send bypasses the relay; its answer arrives directly.
    ASSERT_EQ(udp->DirectSentTo("d", 1, "127.0.0.1", echo.port()), 1);
    // The previous receive left 9 here, the size of "via dante"; the full capacity has to be set
    // again before each call.
    len = sizeof buffer;
    ASSERT_EQ(udp->RecvFrom(buffer, len, &from, &port, &isInter), 1);
    EXPECT_EQ(isInter, 1);
    EXPECT_EQ(port, echo.port());

    // A datagram in pieces goes joined, through the relay or past it.
    char head[] = "in ", rest[] = "pieces";
    // The lengths 3 and 6 leave out the terminating zeros, so the joined datagram is exactly the 9
    // bytes of "in pieces".
    const iovec pieces[] = {{head, 3}, {rest, 6}};
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct" : "through the relay");
        ASSERT_EQ(direct ? udp->DirectSentPiecesTo(pieces, 2, "127.0.0.1", echo.port())
                         : udp->SentPiecesTo(pieces, 2, "127.0.0.1", echo.port()),
                  1);
        len = sizeof buffer;
        ASSERT_EQ(udp->RecvFrom(buffer, len, &from, &port, &isInter), 1);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(len)), "in pieces");
        EXPECT_EQ(isInter, direct ? 1 : 0);
    }

    udp->Close();
    // Asked between Close and Release: the object outlives its connections until it is released.
    EXPECT_EQ(udp->IsSocksAlive(), 0);
    udp->Release();
}
