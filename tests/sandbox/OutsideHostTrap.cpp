/*
 * Catches requests that would leave the machine. The constructor opens a loopback listener and a
 * wake pipe, points the proxy variables at the listener and starts a thread in run(), which hands
 * one connection at a time to serve(). The recorded lines are shared between that thread and the
 * callers of requests(), so both sides take m_lock. The destructor puts the variables back, wakes
 * the thread through the pipe and joins it.
 */
#include "OutsideHostTrap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A request line longer than this is cut: the host is at its start.
constexpr size_t kLineLimit = 2048;
// How long one connection may take to send its first line: a client that
// connects and says nothing must not hold the listener.
constexpr int kLineWaitMs = 2000;

// Every spelling libcurl and FFmpeg look at; "no_proxy" keeps the sandbox's
// own addresses (127.0.0.1 to .3 and "localhost") direct.
constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy", "ALL_PROXY"};
constexpr const char* kNoProxyVariables[] = {"no_proxy", "NO_PROXY"};
constexpr const char* kLoopback = "localhost,127.0.0.1,127.0.0.2,127.0.0.3,::1";

} // namespace

OutsideHostTrap::OutsideHostTrap()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The port stays zero, so bind takes any free one and getsockname reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return;
    }
    // Set only once every step above has succeeded, so ok() and the destructor can test this one
    // member.
    m_listenFd = fd;
    const std::string proxy = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const auto set = [this](const char* name, const std::string& value) {
        // The old value is copied before setenv may invalidate the pointer; nullopt marks a
        // variable that was unset, which the destructor unsets again.
        const char* old = std::getenv(name);
        m_savedEnvironment[name] = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv(name, value.c_str(), 1);
    };
    for (const char* name : kProxyVariables)
        set(name, proxy);
    for (const char* name : kNoProxyVariables)
        set(name, kLoopback);
    m_thread = std::thread([this] { run(); });
}

OutsideHostTrap::~OutsideHostTrap()
{
    if (m_listenFd < 0)
        return;
    for (const auto& [name, value] : m_savedEnvironment) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    const char stop = 1;
    [[maybe_unused]] const auto written = ::write(m_wake[1], &stop, 1);
    // The thread polls both descriptors, so they are closed only after it has ended.
    m_thread.join();
    ::close(m_listenFd);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

std::vector<std::string> OutsideHostTrap::requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

void OutsideHostTrap::run()
{
    for (;;) {
        pollfd waits[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the listener, so a stop wins over connections still queued.
        if (waits[1].revents != 0)
            return;
        const int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            serve(connection);
            ::close(connection);
        }
    }
}

void OutsideHostTrap::serve(int connection)
{
    std::string line;
    char buffer[512];
    // Reads may overshoot: 2047 bytes held plus a full buffer of 512 makes 2559, cut back below.
    while (line.find('\n') == std::string::npos && line.size() < kLineLimit) {
        pollfd wait{connection, POLLIN, 0};
        if (::poll(&wait, 1, kLineWaitMs) <= 0)
            break;
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        line.append(buffer, size_t(got));
    }
    line = line.substr(0, std::min(line.find_first_of("\r\n"), kLineLimit));
    {
        // Recorded before the answer goes out, so a client that has seen the 502 is already in the
        // list.
        std::lock_guard lock(m_lock);
        m_requests.push_back(line.empty() ? "(a connection that sent no request line)" : line);
    }
    constexpr char kRefusal[] = "HTTP/1.1 502 Outside the machine\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // The size leaves out the terminating NUL; MSG_NOSIGNAL keeps a client that has already hung
    // up from killing the process with SIGPIPE.
    [[maybe_unused]] const auto sent = ::send(connection, kRefusal, sizeof kRefusal - 1, MSG_NOSIGNAL);
}
