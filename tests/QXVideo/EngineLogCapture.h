// Collects the engine's log lines while it lives (tests read them back).
#pragma once

#include "QXVideo/EngineLog.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

class EngineLogCapture {
public:
    EngineLogCapture()
    {
        cohost::SetEngineLogSink([this](const std::string& line) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    ~EngineLogCapture() { cohost::SetEngineLogSink({}); }

    bool contains(const std::string& text) const { return count(text) > 0; }
    size_t count(const std::string& text) const
    {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(),
            [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};
