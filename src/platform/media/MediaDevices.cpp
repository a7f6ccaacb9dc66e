/*
 * Reads the capture settings from the user defaults, probes the file system and environment for
 * devices, and builds either a device source or a synthetic one. The probes matter only for the
 * source "auto"; they open nothing, so a device found here can still fail when it is started.
 */
#include "platform/media/MediaDevices.h"

#include "platform/UserDefaults.h"
#include "platform/media/DeviceAudioSource.h"
#include "platform/media/DeviceVideoSource.h"
#include "platform/media/SyntheticAudioSource.h"
#include "platform/media/SyntheticVideoSource.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

MediaDevices::Settings MediaDevices::Settings::fromDefaults(const UserDefaults& defaults)
{
    Settings s;
    // A missing or empty entry leaves the built-in default of the field in place.
    auto read = [&](const char* key, std::string& value) {
        std::string text = defaults.stringForKey(key);
        if (!text.empty())
            value = text;
    };
    read("MediaCaptureSource", s.source);
    read("MediaCameraDevice", s.cameraDevice);
    read("MediaMicrophoneFormat", s.microphoneFormat);
    read("MediaMicrophoneDevice", s.microphoneDevice);
    return s;
}

bool MediaDevices::cameraPresent(const Settings& settings)
{
    std::error_code ec;
    // With an error code the check does not throw on a file system error; such a path counts as
    // absent.
    return std::filesystem::exists(settings.cameraDevice, ec);
}

bool MediaDevices::microphonePresent(const Settings& settings)
{
    std::error_code ec;
    if (settings.microphoneFormat == "alsa")
        return std::filesystem::exists("/dev/snd", ec);
    // PulseAudio: a server named in the environment or the user's socket.
    if (std::getenv("PULSE_SERVER"))
        return true;
    // With XDG_RUNTIME_DIR at /run/user/1000 this looks for /run/user/1000/pulse/native.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        return std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ec);
    return false;
}

std::unique_ptr<VideoSource> MediaDevices::makeCamera(const Settings& settings, int32_t width, int32_t height,
                                                      int32_t framesPerSecond)
{
    // Any value other than "synthetic" and "auto" ends up at the real device, present or not.
    const bool synthetic = settings.source == "synthetic" || (settings.source == "auto" && !cameraPresent(settings));
    if (synthetic)
        return std::make_unique<SyntheticVideoSource>(width, height, framesPerSecond);
    return std::make_unique<DeviceVideoSource>(settings.cameraDevice, width, height, framesPerSecond);
}

std::unique_ptr<AudioSource> MediaDevices::makeMicrophone(const Settings& settings, int32_t sampleRate,
                                                          int32_t channels)
{
    // Decided separately from the camera, so "auto" can pair a real camera with a synthetic tone.
    const bool synthetic =
        settings.source == "synthetic" || (settings.source == "auto" && !microphonePresent(settings));
    if (synthetic)
        return std::make_unique<SyntheticAudioSource>(sampleRate, channels);
    return std::make_unique<DeviceAudioSource>(settings.microphoneFormat, settings.microphoneDevice, sampleRate,
                                               channels);
}

} // namespace platform
