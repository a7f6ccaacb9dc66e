// Watches the desktop connection's file descriptor on a thread of its own:
// once armed, it reports the first time the descriptor has something to read
// and then waits to be armed again, since only the main thread reads the
// connection and re-arms it when it has emptied it. Made, armed and
// destroyed on the main thread; the report runs on the waiter's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace ui {

class DesktopEventWaiter {
public:
    DesktopEventWaiter(int fd, std::function<void()> readable);
    ~DesktopEventWaiter();
    DesktopEventWaiter(const DesktopEventWaiter&) = delete;
    DesktopEventWaiter& operator=(const DesktopEventWaiter&) = delete;

    void arm();
    // Reports made so far.
    size_t reports() const { return m_reports.load(); }

private:
    void run();

    const int m_fd;
    int m_stopFd = -1;
    std::function<void()> m_readable;
    std::mutex m_lock;
    std::condition_variable m_armedChanged;
    bool m_armed = false;
    bool m_stopping = false;
    std::atomic<size_t> m_reports{0};
    std::thread m_thread;
};

} // namespace ui
