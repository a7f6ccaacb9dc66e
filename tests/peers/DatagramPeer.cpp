/*
 * Runs one UDP socket on loopback with a thread that logs each datagram and then answers it by
 * echo or through the responder. The log is shared under a mutex, and a condition variable wakes
 * tests waiting for a number of entries. Sending uses the same socket from the caller's thread, so
 * receivers see this peer's port as the sender.
 */
#include "peers/DatagramPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace peers {

DatagramPeer::DatagramPeer(bool echo)
    : m_echo(echo)
{
    start();
}

DatagramPeer::DatagramPeer(Responder responder)
    : m_echo(false)
    , m_responder(std::move(responder))
{
    start();
}

void DatagramPeer::start()
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("datagram peer: bind");
    socklen_t length = sizeof address;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    // The port is read back before the thread starts, as bind was given port 0; once the
    // constructor returns it no longer changes.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

DatagramPeer::~DatagramPeer()
{
    // The thread looks at this flag between polls, so the join takes about 20 ms at most unless a
    // responder is still busy. The socket is closed only afterwards, while nobody polls it.
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
}

bool DatagramPeer::send(std::span<const uint8_t> bytes, uint16_t toPort) const
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(toPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
        == static_cast<ssize_t>(bytes.size());
}

std::vector<DatagramPeer::Datagram> DatagramPeer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

size_t DatagramPeer::count() const
{
    std::lock_guard lock(m_mutex);
    return m_received.size();
}

bool DatagramPeer::waitForCount(size_t count, Millis timeout) const
{
    std::unique_lock lock(m_mutex);
    // Counts what is in the log now, so it returns at once when enough has arrived already; after
    // clear() the count starts again from zero.
    return m_changed.wait_for(lock, timeout, [&] { return m_received.size() >= count; });
}

void DatagramPeer::clear()
{
    std::lock_guard lock(m_mutex);
    m_received.clear();
}

void DatagramPeer::run()
{
    // Larger than any UDP payload over IPv4 (65507 bytes), so no datagram is cut.
    uint8_t buffer[65536];
    while (!m_stop) {
        pollfd poller{m_fd, POLLIN, 0};
        if (::poll(&poller, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t count = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // Only errors are skipped: an empty datagram gives 0 and is logged and answered like the
        // others.
        if (count < 0)
            continue;
        // Logged before it is answered: a test that saw the answer finds the
        // datagram it answers in the log.
        {
            std::lock_guard lock(m_mutex);
            m_received.push_back({Bytes(buffer, buffer + count), ntohs(from.sin_port)});
        }
        m_changed.notify_all();
        if (m_echo)
            ::sendto(m_fd, buffer, static_cast<size_t>(count), 0, reinterpret_cast<sockaddr*>(&from), length);
        if (m_responder) {
            for (const Bytes& reply : m_responder(Bytes(buffer, buffer + count), ntohs(from.sin_port)))
                ::sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
}

} // namespace peers
