// A thread that runs a step at a fixed period on the steady clock (a capture
// device's clock), from start() until stop(). The step gets its index and its
// due time, so the times it stamps do not drift with scheduling. stop() wakes
// the thread at once and joins it; it is called from the controlling thread,
// never from inside the step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class PacedWorker {
public:
    using Step = std::function<void(uint64_t index, uint64_t dueMs)>;

    PacedWorker() = default;
    ~PacedWorker() { stop(); }
    PacedWorker(const PacedWorker&) = delete;
    PacedWorker& operator=(const PacedWorker&) = delete;

    // periodUs in microseconds; the first step runs at once.
    void start(std::string name, uint64_t periodUs, Step step);
    void stop();
    bool running() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    bool m_stop = false;
};

} // namespace platform
