// A stream server that goes quiet, on a loopback address of its own: each
// connection it accepts is relayed to a real RTMP server until that server
// has sent the set number of bytes, and then held open with nothing more
// (the client's bytes still read). Zero bytes is a listener that reads and
// never writes. letThrough() is the real server back on the same address:
// the held connections go, as a restarted server's would, and new ones are
// relayed whole. One thread polls every socket; the accessors may be called
// from any thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace live_room_test {

class StallingStreamRelay {
public:
    static constexpr size_t kWhole = std::numeric_limits<size_t>::max();

    StallingStreamRelay(uint16_t upstream, size_t passed) : m_upstream(upstream), m_passed(passed)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at = loopback(0);
        socklen_t size = sizeof at;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0
            || ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&at), &size) != 0
            || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_port = ntohs(at.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StallingStreamRelay()
    {
        m_stop = true;
        wake();
        if (m_thread.joinable())
            m_thread.join();
        for (const Link& link : m_links)
            closeLink(link);
        for (const int fd : {m_listen, m_wake[0], m_wake[1]})
            if (fd >= 0)
                ::close(fd);
    }
    StallingStreamRelay(const StallingStreamRelay&) = delete;
    StallingStreamRelay& operator=(const StallingStreamRelay&) = delete;

    uint16_t port() const { return m_port; }
    std::string url(const std::string& stream) const
    {
        return "rtmp://127.0.0.1:" + std::to_string(m_port) + "/live/" + stream;
    }
    int accepted() const { return m_accepted.load(); }
    // Connections that got all they will get and are held quiet.
    int held() const { return m_held.load(); }
    void letThrough()
    {
        m_letThrough = true;
        wake();
    }

private:
    struct Link {
        int client = -1;
        int server = -1; // -1 when nothing is relayed
        size_t sent = 0;
        bool quiet = false;
    };

    static sockaddr_in loopback(uint16_t port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        at.sin_port = htons(port);
        return at;
    }
    static void closeLink(const Link& link)
    {
        for (const int fd : {link.client, link.server})
            if (fd >= 0)
                ::close(fd);
    }
    static bool sendAll(int fd, const char* bytes, size_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            bytes += sent;
            size -= size_t(sent);
        }
        return true;
    }
    void wake()
    {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    }

    void accept()
    {
        const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        ++m_accepted;
        Link link{client};
        const size_t passed = m_letThrough ? kWhole : m_passed;
        if (passed == 0) {
            link.quiet = true;
            ++m_held;
        } else {
            link.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const sockaddr_in at = loopback(m_upstream);
            if (link.server < 0 || ::connect(link.server, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
                closeLink(link);
                return;
            }
        }
        m_links.push_back(link);
    }
    // False once the link is to go.
    bool relay(Link& link, bool fromClient)
    {
        char bytes[16384];
        const size_t passed = link.server < 0 || m_letThrough ? kWhole : m_passed;
        const size_t room = fromClient ? sizeof bytes : std::min(sizeof bytes, passed - link.sent);
        const ssize_t got = ::recv(fromClient ? link.client : link.server, bytes, room, 0);
        if (got <= 0)
            return false;
        if (fromClient)
            return link.server < 0 || link.quiet || sendAll(link.server, bytes, size_t(got));
        link.sent += size_t(got);
        if (!sendAll(link.client, bytes, size_t(got)))
            return false;
        if (link.sent >= passed && !link.quiet) {
            link.quiet = true;
            ++m_held;
        }
        return true;
    }

    void run()
    {
        while (!m_stop) {
            if (m_letThrough && !m_dropped) {
                // A restarted server's connections are gone.
                m_dropped = true;
                for (const Link& link : m_links)
                    if (link.quiet)
                        closeLink(link);
                std::erase_if(m_links, [](const Link& link) { return link.quiet; });
            }
            std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            for (const Link& link : m_links) {
                fds.push_back({link.client, POLLIN, 0});
                // A quiet link reads nothing more from its server.
                fds.push_back({link.quiet ? -1 : link.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[1].revents) {
                char drain[64];
                while (::read(m_wake[0], drain, sizeof drain) > 0) {
                }
            }
            std::vector<Link> kept;
            for (size_t i = 0; i < m_links.size(); ++i) {
                Link& link = m_links[i];
                const bool alive = (!fds[2 + 2 * i].revents || relay(link, true))
                                   && (!fds[3 + 2 * i].revents || relay(link, false));
                if (alive)
                    kept.push_back(link);
                else
                    closeLink(link);
            }
            m_links = std::move(kept);
            if (fds[0].revents)
                accept();
        }
    }

    const uint16_t m_upstream;
    const size_t m_passed;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_letThrough{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_held{0};
    bool m_dropped = false;       // relay thread only
    std::vector<Link> m_links;    // relay thread only (and the destructor, after it)
    std::thread m_thread;
};

} // namespace live_room_test
