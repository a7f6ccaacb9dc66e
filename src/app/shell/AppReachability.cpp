/*
 * Keeps the current network status and announces its changes on the main loop. A watcher thread
 * sleeps in poll on a netlink socket and a wake descriptor; kernel events make it queue refresh(),
 * which alone rereads the source and compares. The thread never touches m_status, so that field
 * needs no lock. The source must be set before startNotifier(), since without one no thread is
 * started.
 */
#include "app/shell/AppReachability.h"

#include "foundation/VMUitily.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

AppReachability& AppReachability::shared()
{
    static AppReachability* reachability = new AppReachability; // lives until exit
    return *reachability;
}

AppReachability::AppReachability() = default;

// The watcher is joined first because it uses m_scope and m_refreshPosted; after that no new
// refresh can be queued, and invalidating the scope drops those still waiting.
AppReachability::~AppReachability()
{
    stopNotifier();
    m_scope.invalidate();
}

// Posts even when the value is unchanged; refresh() does its own comparison before calling this.
void AppReachability::setStatus(int status)
{
    m_status = status;
    platform::NotificationCenter::defaultCenter().postOnMain("kReachabilityChangedNotification");
}

void AppReachability::setStatusSource(std::function<int()> source)
{
    m_source = std::move(source);
}

int AppReachability::statusFromRoutes(std::string_view routeTable, const std::filesystem::path& interfaces)
{
    // The foundation's probe answers 0 none, 1 Wi-Fi or other, 2 cellular.
    switch (VMUitily::networkTypeFromRoutes(routeTable, interfaces)) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

int AppReachability::systemStatus()
{
    const auto table = platform::files::readText("/proc/net/route");
    return table ? statusFromRoutes(*table, "/sys/class/net") : 0;
}

bool AppReachability::startNotifier()
{
    // A second call while the watcher runs is a harmless success and opens no further sockets.
    if (!m_source || m_watcher.joinable())
        return true;
    const int netlinkFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (netlinkFd < 0)
        return false;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_IFADDR | RTMGRP_IPV6_ROUTE;
    const int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0 || ::bind(netlinkFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        VLOG_WARN("reachability: the kernel refused the route event socket (errno %d)", errno);
        ::close(netlinkFd);
        if (wakeFd >= 0)
            ::close(wakeFd);
        return false;
    }
    // Read after the bind, so a change that happens during the read is already queued on the
    // socket and leads to a refresh.
    m_status = m_source();
    m_wakeFd = wakeFd;
    // From here the thread owns netlinkFd and closes it on leaving, while wakeFd stays with
    // stopNotifier, which closes it only after the join.
    m_watcher = std::thread([this, netlinkFd, wakeFd] { watch(netlinkFd, wakeFd); });
    return true;
}

void AppReachability::stopNotifier()
{
    if (!m_watcher.joinable())
        return;
    const uint64_t one = 1;
    // Makes the eventfd readable, which ends the watcher's otherwise endless poll.
    [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
    m_watcher.join();
    ::close(m_wakeFd);
    m_wakeFd = -1;
}

void AppReachability::watch(int netlinkFd, int wakeFd)
{
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        pollfd fds[2] = {{netlinkFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents)
            break;
        // Take the whole burst; an overflow (ENOBUFS) lost some events but
        // still means something changed.
        for (;;) {
            const ssize_t count = ::recv(netlinkFd, buffer, sizeof buffer, 0);
            if (count > 0 || (count < 0 && (errno == ENOBUFS || errno == EINTR)))
                continue;
            break;
        }
        // At most one refresh waits at a time: further bursts find the flag already set and post
        // nothing.
        if (!m_refreshPosted.exchange(true))
            platform::MainLoop::main().post(m_scope.bind([this] { refresh(); }));
    }
    ::close(netlinkFd);
}

void AppReachability::refresh()
{
    // Cleared before the source is read, so an event arriving during the read queues another
    // refresh instead of being lost.
    m_refreshPosted = false;
    if (!m_source)
        return;
    const int status = m_source();
    if (status != m_status)
        setStatus(status);
}
