// Whether the client may use the camera, as the phone's capture-device
// authorisation answers it: always granted for the synthetic test pattern; a
// chosen device that exists but cannot be opened is denied, one that does not
// exist is restricted. Asked before a capture starts. Any thread; it opens
// and closes the device node once, so it is not for a per-frame check.
#pragma once

#include "platform/media/MediaDevices.h"

namespace platform {

enum class AVAuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

class CameraAccess {
public:
    static AVAuthorizationStatus authorizationStatus(const MediaDevices::Settings& settings);
    // With the settings of the shared user defaults.
    static AVAuthorizationStatus authorizationStatus();
};

} // namespace platform
