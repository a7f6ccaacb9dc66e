// Every log line while it lives, at every level, in place of the program's
// sink (restored, with the level, when it goes). Any thread logs; the test
// reads.
#pragma once

#include "platform/Log.h"

#include <mutex>
#include <string>

namespace test_support {

class LogCapture {
public:
    LogCapture()
    {
        m_level = platform::Log::minLevel();
        platform::Log::setMinLevel(platform::LogLevel::Debug);
        platform::Log::setSink([this](platform::LogLevel, const std::string& line) {
            std::lock_guard lock(m_lock);
            m_text += line + "\n";
        });
    }
    ~LogCapture()
    {
        platform::Log::setSink({});
        platform::Log::setMinLevel(m_level);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const
    {
        std::lock_guard lock(m_lock);
        return m_text;
    }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }
    // How many times the part was logged.
    size_t count(const std::string& part) const
    {
        const std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(part); !part.empty() && at != std::string::npos; at = all.find(part, at + part.size()))
            ++n;
        return n;
    }

private:
    mutable std::mutex m_lock;
    std::string m_text;
    platform::LogLevel m_level;
};

} // namespace test_support
