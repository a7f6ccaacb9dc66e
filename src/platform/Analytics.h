// The usage-analytics service the client reports to. Linux has no analytics
// SDK, so this stand-in only remembers that the service was started and with
// which app key; the key is never logged. Any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace platform {

class Analytics {
public:
    static Analytics& shared();

    void start(std::string appKey);
    bool isStarted() const;
    std::optional<std::string> appKey() const;

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_appKey;
};

} // namespace platform
