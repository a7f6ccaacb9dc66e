#include "platform/RefusalLog.h"

#include <algorithm>
#include <functional>

namespace platform {

bool RefusalLog::firstRefusalOf(std::string_view bytes)
{
    const std::pair<size_t, size_t> known{bytes.size(), std::hash<std::string_view>{}(bytes)};
    std::lock_guard hold(m_lock);
    if (std::find(m_refused.begin(), m_refused.end(), known) != m_refused.end())
        return false;
    m_refused.push_back(known);
    if (m_refused.size() > kRemembered)
        m_refused.pop_front();
    return true;
}

} // namespace platform
