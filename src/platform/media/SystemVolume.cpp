/*
 * Keeps the volume in one atomic, clamped to 0 to 1; it is stored before the notification is
 * posted, so observers calling level() see it.
 */
#include "platform/media/SystemVolume.h"

#include "platform/NotificationCenter.h"

#include <algorithm>
#include <atomic>

namespace platform {

namespace {
std::atomic<float> g_level{0.5f};
}

float SystemVolume::level()
{
    return g_level;
}

void SystemVolume::setLevel(float level)
{
    level = std::clamp(level, 0.0f, 1.0f);
    g_level = level;
    NotificationCenter::defaultCenter().post(kDidChangeNotification, {}, {{kVolumeParameter, level}});
}

} // namespace platform
