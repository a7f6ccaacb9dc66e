// What a recording stand-in heard: one line of text per call, with the thread
// it came on (and raw bytes where the call carried some). Any thread adds;
// test threads read and wait, always with a bound. The recorders of sink calls
// and of the room client's delegate calls keep their lines here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct LoggedEvent {
    std::string text;
    std::thread::id thread;
    std::string bytes;
};

class EventLog {
public:
    void add(std::string text, std::string bytes = {})
    {
        // Notified under the lock: a waiter that returns may destroy the log
        // at once, so nothing here may touch it after the unlock.
        std::lock_guard lock(m_mutex);
        m_events.push_back({std::move(text), std::this_thread::get_id(), std::move(bytes)});
        m_arrived.notify_all();
    }

    std::vector<LoggedEvent> events() const
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<std::string> texts() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& e : m_events)
            out.push_back(e.text);
        return out;
    }

    size_t count(const std::string& prefix) const
    {
        std::lock_guard lock(m_mutex);
        return countLocked(prefix);
    }

    // The first line with the prefix, as soon as there is one; none after the timeout.
    std::optional<LoggedEvent> waitFor(const std::string& prefix, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        std::optional<LoggedEvent> found;
        m_arrived.wait_for(lock, timeout, [&] {
            for (const auto& e : m_events) {
                if (starts(e.text, prefix)) {
                    found = e;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    bool waitForCount(const std::string& prefix, size_t wanted, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return countLocked(prefix) >= wanted; });
    }

private:
    static bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

    size_t countLocked(const std::string& prefix) const
    {
        size_t n = 0;
        for (const auto& e : m_events)
            n += starts(e.text, prefix);
        return n;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<LoggedEvent> m_events;
};

} // namespace test_support
