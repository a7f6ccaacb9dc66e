/*
 * Accepts TCP connections on a kernel-chosen loopback port and keeps at most one open, handing its
 * bytes to the hooks. A single thread in run() polls a wake pipe, the listening socket and the
 * current connection, and it alone accepts, reads and closes while the server lives. Other threads
 * send directly, or leave a request under m_mutex, write to the pipe and wait on m_changed. Hooks
 * run on the server's thread with m_mutex released, so they may call send(); m_pending belongs to
 * that thread and needs no lock.
 */
#include "peers/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace peers {

static void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

LoopbackServer::LoopbackServer(Hooks hooks)
    : m_hooks(std::move(hooks))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listenFd, 16) != 0) {
        ::close(m_listenFd);
        fail("bind/listen");
    }
    // Port 0 let the kernel choose; getsockname tells which port it took.
    socklen_t length = sizeof address;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);

    int pipeFds[2];
    // No destructor runs when a constructor throws, so the listening socket is closed here on
    // failure. The pipe is non-blocking so that draining it ends instead of stalling the thread.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(m_listenFd);
        fail("pipe2");
    }
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_thread = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    wake();
    // Descriptors are closed only after the join, since the thread polls them until it returns. A
    // connection still open here ends without the closed hook.
    m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    ::close(m_listenFd);
    ::close(m_wakeRead);
    ::close(m_wakeWrite);
}

void LoopbackServer::wake()
{
    char byte = 1;
    // A failed write to a full pipe loses nothing: the bytes already in it wake the poll.
    [[maybe_unused]] auto n = ::write(m_wakeWrite, &byte, 1);
}

// Holds m_mutex for the whole write, so the descriptor cannot be closed midway and two senders
// cannot interleave. False may follow a partial write.
bool LoopbackServer::send(std::span<const uint8_t> bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return false;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Asks the server's thread to close and waits for it, so a call from a hook would block the very
// thread it waits for until the timeout. False also when nothing is connected.
bool LoopbackServer::close(bool reset, Millis timeout)
{
    std::unique_lock lock(m_mutex);
    int target = m_fd >= 0 ? m_connection : 0;
    if (target == 0)
        return false;
    m_closeRequest = target;
    m_closeReset = reset;
    wake();
    return m_changed.wait_for(lock, timeout, [&] { return m_fd < 0 || m_connection != target; });
}

void LoopbackServer::setRefuse(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuse = refuse;
}

int LoopbackServer::connectionCount() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

int LoopbackServer::currentConnection() const
{
    std::lock_guard lock(m_mutex);
    return m_fd >= 0 ? m_connection : 0;
}

// Counts connections since the start, refused ones included, so it returns at once if count was
// reached earlier.
bool LoopbackServer::waitForConnection(int count, Millis timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_count >= count; });
}

bool LoopbackServer::waitForDisconnect(Millis timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_fd < 0; });
}

void LoopbackServer::run()
{
    for (;;) {
        int fd;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            fd = m_fd;
        }
        pollfd fds[3] = {{m_wakeRead, POLLIN, 0}, {m_listenFd, POLLIN, 0}, {fd, POLLIN, 0}};
        int n = ::poll(fds, fd >= 0 ? 3 : 2, -1);
        if (n < 0 && errno != EINTR)
            return;
        if (fds[0].revents) {
            char drain[64];
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
            bool reset = false;
            bool closeNow = false;
            {
                std::lock_guard lock(m_mutex);
                if (m_stop)
                    return;
                // The request names a connection: one made for 3 is dropped if 4 has taken its
                // place.
                if (m_closeRequest != 0 && m_closeRequest == m_connection && m_fd >= 0) {
                    closeNow = true;
                    reset = m_closeReset;
                }
                m_closeRequest = 0;
            }
            if (closeNow) {
                closeCurrent(reset);
                // The poll results describe the closed descriptor, so poll afresh; a waiting
                // client stays in the backlog.
                continue;
            }
        }
        if (fds[1].revents & POLLIN)
            acceptOne();
        if (fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)))
            readCurrent();
    }
}

static void resetAndClose(int fd)
{
    // Lingering for zero seconds makes close drop unsent data and send a reset instead of an
    // orderly end.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

void LoopbackServer::acceptOne()
{
    int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    bool refuse;
    {
        std::lock_guard lock(m_mutex);
        refuse = m_refuse;
    }
    if (refuse) {
        resetAndClose(fd);
        {
            std::lock_guard lock(m_mutex);
            // A refused client still uses up a number: accepted 1, refused 2, next accepted 3.
            ++m_count;
        }
        m_changed.notify_all();
        return;
    }
    if (currentConnection() != 0)
        closeCurrent(false);

    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Bounds a blocked send() to about five seconds per call, as it holds m_mutex meanwhile.
    timeval sendLimit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    int connection;
    {
        std::lock_guard lock(m_mutex);
        m_fd = fd;
        connection = ++m_count;
        m_connection = connection;
    }
    m_pending.clear();
    if (m_hooks.accepted)
        m_hooks.accepted(connection);
    m_changed.notify_all();
}

void LoopbackServer::readCurrent()
{
    int fd, connection;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
        connection = m_connection;
    }
    uint8_t chunk[16384];
    // acceptOne may have just swapped the connection polled for; not waiting keeps a silent new
    // one from blocking the thread.
    ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        closeCurrent(false);
        return;
    }
    // Bytes accumulate across reads, so the hook sees a message split over several reads as one
    // buffer.
    m_pending.insert(m_pending.end(), chunk, chunk + n);
    if (m_hooks.received)
        m_hooks.received(connection, m_pending);
}

void LoopbackServer::closeCurrent(bool reset)
{
    int connection;
    {
        std::lock_guard lock(m_mutex);
        if (m_fd < 0)
            return;
        if (reset)
            resetAndClose(m_fd);
        else
            ::close(m_fd);
        // m_connection keeps its number after this; m_fd alone tells whether a connection is open.
        m_fd = -1;
        connection = m_connection;
    }
    m_pending.clear();
    if (m_hooks.closed)
        m_hooks.closed(connection);
    m_changed.notify_all();
}

} // namespace peers
