/*
 * Turns a descriptor's readiness into single reports: the thread sleeps on a condition variable
 * until arm(), then in poll() until data or the stop eventfd wakes it.
 */
#include "platform/ui/DesktopEventWaiter.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace ui {

DesktopEventWaiter::DesktopEventWaiter(int fd, std::function<void()> readable)
    : m_fd(fd), m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_readable(std::move(readable))
{
    m_thread = std::thread([this] { run(); });
}

DesktopEventWaiter::~DesktopEventWaiter()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    // The thread may be asleep in either place, so both are woken; run() never reads the eventfd,
    // so a write made before poll() starts still ends it.
    m_armedChanged.notify_all();
    const uint64_t one = 1;
    if (m_stopFd >= 0)
        (void)!write(m_stopFd, &one, sizeof one);
    m_thread.join();
    // Closed after the join, since run() polls it until it returns.
    if (m_stopFd >= 0)
        close(m_stopFd);
}

void DesktopEventWaiter::arm()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Arming twice before a report still gives one report.
        if (m_armed)
            return;
        m_armed = true;
    }
    m_armedChanged.notify_all();
}

void DesktopEventWaiter::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lk(m_lock);
            m_armedChanged.wait(lk, [this] { return m_armed || m_stopping; });
            if (m_stopping)
                return;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        const int n = poll(fds, m_stopFd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (fds[1].revents & POLLIN))
            return;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stopping)
                return;
            // Disarmed before the callback and with the lock released for it, so an arm() made
            // during the report neither deadlocks nor gets lost.
            m_armed = false;
        }
        ++m_reports;
        m_readable();
    }
}

} // namespace ui
