/*
 * Fingerprints refused bytes outside the lock, then looks them up among recent ones and counts
 * them if new.
 */
#include "platform/RefusalLog.h"

#include <algorithm>
#include <functional>

namespace platform {

uint64_t RefusalLog::toTell(std::string_view bytes)
{
    const std::hash<std::string_view> hash;
    const Known known = bytes.size() <= 2 * kHashedEnds
                            ? Known{bytes.size(), hash(bytes), 0}
                            : Known{bytes.size(), hash(bytes.substr(0, kHashedEnds)),
                                    hash(bytes.substr(bytes.size() - kHashedEnds))};
    std::lock_guard hold(m_lock);
    if (std::find(m_refused.begin(), m_refused.end(), known) != m_refused.end())
        return 0;
    m_refused.push_back(known);
    // A repeat does not renew its place, so bytes pushed out by 32 newer ones count as distinct
    // again.
    if (m_refused.size() > kRemembered)
        m_refused.pop_front();
    ++m_distinct;
    // With m_linesEvery 3, counts 1, 4 and 7 are returned; 2 and 3 give 0.
    return (m_distinct - 1) % m_linesEvery == 0 ? m_distinct : 0;
}

} // namespace platform
