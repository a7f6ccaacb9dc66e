// The system's output volume (0 to 1), as the phone's volume control offered
// it. Changing it posts "AVSystemController_SystemVolumeDidChangeNotification"
// with the new level under "AVSystemController_AudioVolumeNotificationParameter"
// on the posting thread. Any thread. Linux has no one system volume, so this
// is the program's own, 0.5 until something sets it.
#pragma once

namespace platform {

class SystemVolume {
public:
    static constexpr const char* kDidChangeNotification = "AVSystemController_SystemVolumeDidChangeNotification";
    static constexpr const char* kVolumeParameter = "AVSystemController_AudioVolumeNotificationParameter";

    static float level();
    static void setLevel(float level);
};

} // namespace platform
