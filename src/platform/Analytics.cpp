/*
 * Holds the analytics settings of the process in one object, built the first time shared() is
 * called. The setters and getters take the same mutex, and the text getters return copies, so a
 * caller's value stays valid while another thread sets a new one.
 */
#include "platform/Analytics.h"

#include "platform/Log.h"

namespace platform {

Analytics& Analytics::shared()
{
    static Analytics analytics;
    return analytics;
}

void Analytics::start(std::string appKey)
{
    std::lock_guard lock(m_lock);
    // Tested before the move below empties appKey. An empty key still counts as started, since
    // isStarted() asks only whether a key was set.
    VLOG_INFO("analytics started (%s app key)", appKey.empty() ? "without an" : "with its");
    m_appKey = std::move(appKey);
}

void Analytics::start(std::string appKey, int reportPolicy, std::string channelId)
{
    // Called before m_lock is taken here: this overload locks the same non-recursive mutex itself.
    start(std::move(appKey));
    std::lock_guard lock(m_lock);
    m_reportPolicy = reportPolicy;
    m_channelId = std::move(channelId);
}

void Analytics::setAppVersion(std::string version)
{
    std::lock_guard lock(m_lock);
    m_appVersion = std::move(version);
}

void Analytics::updateOnlineConfig()
{
    std::lock_guard lock(m_lock);
    ++m_onlineConfigUpdates;
}

int Analytics::onlineConfigUpdates() const
{
    std::lock_guard lock(m_lock);
    return m_onlineConfigUpdates;
}

int Analytics::reportPolicy() const
{
    std::lock_guard lock(m_lock);
    return m_reportPolicy;
}

std::string Analytics::channelId() const
{
    std::lock_guard lock(m_lock);
    return m_channelId;
}

std::string Analytics::appVersion() const
{
    std::lock_guard lock(m_lock);
    return m_appVersion;
}

bool Analytics::isStarted() const
{
    std::lock_guard lock(m_lock);
    return m_appKey.has_value();
}

std::optional<std::string> Analytics::appKey() const
{
    std::lock_guard lock(m_lock);
    return m_appKey;
}

} // namespace platform
