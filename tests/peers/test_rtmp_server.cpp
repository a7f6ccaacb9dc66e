// The RTMP server's own promises that fault tests stand on: a crashed server
// keeps its port until it is started again, however busy the machine is
// with other servers looking for free ports.
#include "peers/NginxRtmpServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// What another process would meet binding the port for a server of its own.
int bindError(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    const int error = bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 0 : errno;
    close(fd);
    return error;
}

bool connects(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in addr = loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

} // namespace

TEST(NginxRtmpServer, ACrashedServerKeepsItsPortUntilItIsStartedAgain)
{
    peers::NginxRtmpServer server;
    if (!server.start())
        GTEST_SKIP() << server.error();
    const uint16_t port = server.port();
    server.crash();
    EXPECT_FALSE(connects(port)) << "a crashed server refuses connections";
    EXPECT_EQ(bindError(port), EADDRINUSE) << "another server could take the port while this one is down";
    ASSERT_TRUE(server.restart()) << server.error();
    EXPECT_EQ(server.port(), port);
    EXPECT_TRUE(connects(port));
    server.stop();
    EXPECT_EQ(bindError(port), 0) << "a stopped server lets its port go";
}
