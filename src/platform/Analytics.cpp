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
    VLOG_INFO("analytics started (%s app key)", appKey.empty() ? "without an" : "with its");
    m_appKey = std::move(appKey);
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
