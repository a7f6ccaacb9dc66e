// What a loopback peer has received: its records in arrival order, each handed
// out once to a waiting test, and the frames it could not cut. The peer's
// thread adds; test threads read and wait, always with a bound.
#pragma once

#include "peers/LoopbackServer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

template <class Record>
class ReceivedLog {
public:
    void add(Record record)
    {
        {
            std::lock_guard lock(m_mutex);
            m_records.push_back(std::move(record));
            m_taken.push_back(false);
        }
        m_arrived.notify_all();
    }

    // Keeps the problem with the start of the bytes it was found in.
    void addFrameError(int connection, std::string_view problem, std::span<const uint8_t> pending)
    {
        {
            std::lock_guard lock(m_mutex);
            m_frameErrors.push_back("connection " + std::to_string(connection) + ": " + std::string(problem) + " in "
                                    + toHex(pending.first(std::min<size_t>(pending.size(), 32))));
        }
        m_arrived.notify_all();
    }

    // The oldest record not yet handed out that matches.
    template <class Match>
    std::optional<Record> take(Match match, Millis timeout)
    {
        std::unique_lock lock(m_mutex);
        std::optional<Record> found;
        m_arrived.wait_for(lock, timeout, [&] {
            for (size_t i = 0; i < m_records.size(); ++i) {
                if (!m_taken[i] && match(m_records[i])) {
                    m_taken[i] = true;
                    found = m_records[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // Until `count` records match, handed out or not.
    template <class Match>
    bool waitForCount(Match match, size_t count, Millis timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] {
            return size_t(std::count_if(m_records.begin(), m_records.end(), match)) >= count;
        });
    }

    std::vector<Record> records() const
    {
        std::lock_guard lock(m_mutex);
        return m_records;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_records.clear();
        m_taken.clear();
    }

    std::vector<std::string> frameErrors() const
    {
        std::lock_guard lock(m_mutex);
        return m_frameErrors;
    }

    bool waitForFrameErrors(size_t count, Millis timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return m_frameErrors.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Record> m_records;
    std::vector<bool> m_taken;
    std::vector<std::string> m_frameErrors;
};

} // namespace peers
