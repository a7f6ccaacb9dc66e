/*
 * Binds two loopback sockets to ports the kernel picks and builds URLs from what getsockname
 * reports for them. One is set listening and then filled by four client sockets, which stay open
 * until destruction so that the queue stays full.
 */
#include "peers/ClosedPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

namespace {

int boundSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    // The port stays 0 from the zeroed address, so bind picks a free one, which addressOf reads
    // back.
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    return fd;
}

sockaddr_in addressOf(int fd)
{
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    return at;
}

std::string urlOf(int fd) { return "http://127.0.0.1:" + std::to_string(ntohs(addressOf(fd).sin_port)) + "/"; }

} // namespace

ClosedPorts::ClosedPorts()
{
    m_refusing = boundSocket();
    m_listener = boundSocket();
    // A queue of one, taken by the first of these; the others' handshakes
    // are dropped, as every later one is.
    ::listen(m_listener, 0);
    const sockaddr_in at = addressOf(m_listener);
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a handshake the kernel drops would leave a blocking connect
        // waiting in the constructor.
        const int queued = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(queued, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        m_queued.push_back(queued);
    }
}

ClosedPorts::~ClosedPorts()
{
    for (int fd : m_queued)
        ::close(fd);
    ::close(m_listener);
    ::close(m_refusing);
}

std::string ClosedPorts::refusing() const { return urlOf(m_refusing); }

std::string ClosedPorts::neverConnecting() const { return urlOf(m_listener); }

} // namespace peers
