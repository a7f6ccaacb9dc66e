/*
 * The thread sleeps on a condition variable until each step is due, so the flag stop() sets under
 * m_lock ends a wait early as well as the loop.
 */
#include "platform/media/PacedWorker.h"

#include "platform/media/MediaFrames.h"

#include <pthread.h>

namespace platform {

uint64_t mediaClockMs()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void PacedWorker::start(std::string name, uint64_t periodUs, Step step)
{
    // Ends a thread from an earlier start first: assigning over a joinable std::thread would
    // terminate the process.
    stop();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = false;
    }
    m_thread = std::thread([this, name = std::move(name), periodUs, step = std::move(step)] {
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        const auto begin = std::chrono::steady_clock::now();
        const uint64_t beginMs = mediaClockMs();
        for (uint64_t index = 0;; ++index) {
            // Counted from begin, not from the previous step: with periodUs 20000, index 3 is due
            // at 60 ms however late step 2 ran, and overdue steps follow without a wait.
            const auto due = begin + std::chrono::microseconds(index * periodUs);
            {
                std::unique_lock<std::mutex> lock(m_lock);
                if (m_wake.wait_until(lock, due, [this] { return m_stop; }))
                    return;
            }
            step(index, beginMs + index * periodUs / 1000);
        }
    });
}

void PacedWorker::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

bool PacedWorker::running() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_thread.joinable() && !m_stop;
}

} // namespace platform
