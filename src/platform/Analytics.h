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
    // The start-up's form: with the report policy and the channel text as
    // channel id ("" sends none).
    void start(std::string appKey, int reportPolicy, std::string channelId);
    void setAppVersion(std::string version);
    // Asks the service for its online configuration; counted, nothing is fetched.
    void updateOnlineConfig();
    int onlineConfigUpdates() const;
    int reportPolicy() const;
    std::string channelId() const;
    std::string appVersion() const;
    bool isStarted() const;
    std::optional<std::string> appKey() const;

private:
    mutable std::mutex m_lock;
    std::optional<std::string> m_appKey;
    int m_reportPolicy = 0;
    std::string m_channelId;
    std::string m_appVersion;
    int m_onlineConfigUpdates = 0;
};

} // namespace platform
