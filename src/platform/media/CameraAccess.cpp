/*
 * Settles the answer from the settings and the presence of the device first, and opens the node
 * only when a device is really to be used.
 */
#include "platform/media/CameraAccess.h"

#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <unistd.h>

namespace platform {

AVAuthorizationStatus CameraAccess::authorizationStatus(const MediaDevices::Settings& settings)
{
    const bool present = MediaDevices::cameraPresent(settings);
    // The same choice as MediaDevices::makeCamera: no device in "auto" means the test pattern.
    if (settings.source == "synthetic" || (settings.source == "auto" && !present))
        return AVAuthorizationStatus::Authorized;
    if (!present)
        return AVAuthorizationStatus::Restricted;
    // Opened for reading and writing without waiting. Whatever makes the open fail gives Denied, a
    // busy device as much as missing permission.
    const int fd = ::open(settings.cameraDevice.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return AVAuthorizationStatus::Denied;
    ::close(fd);
    return AVAuthorizationStatus::Authorized;
}

AVAuthorizationStatus CameraAccess::authorizationStatus()
{
    return authorizationStatus(MediaDevices::Settings::fromDefaults(UserDefaults::standard()));
}

} // namespace platform
