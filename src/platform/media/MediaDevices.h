// Chooses and makes the machine's camera and microphone: real devices through
// libavdevice (V4L2 camera; PulseAudio or ALSA microphone) where they exist,
// the synthetic test pattern and tone where they do not. The choice is the
// setting "MediaCaptureSource": "auto" (default: devices when present),
// "device" (devices or failure) or "synthetic". A machine with devices never
// falls back to synthetic sources on its own. Any thread.
#pragma once

#include "platform/media/AudioSource.h"
#include "platform/media/VideoSource.h"

#include <memory>
#include <string>

namespace platform {

class UserDefaults;

class MediaDevices {
public:
    struct Settings {
        std::string source = "auto";                 // "MediaCaptureSource"
        std::string cameraDevice = "/dev/video0";    // "MediaCameraDevice"
        std::string microphoneFormat = "pulse";      // "MediaMicrophoneFormat": pulse or alsa
        std::string microphoneDevice = "default";    // "MediaMicrophoneDevice"

        static Settings fromDefaults(const UserDefaults& defaults);
    };

    static bool cameraPresent(const Settings& settings);
    static bool microphonePresent(const Settings& settings);

    // Never null: a device source whose start() fails when the chosen device
    // cannot be opened.
    static std::unique_ptr<VideoSource> makeCamera(const Settings& settings, int32_t width, int32_t height,
                                                   int32_t framesPerSecond);
    static std::unique_ptr<AudioSource> makeMicrophone(const Settings& settings, int32_t sampleRate,
                                                       int32_t channels);
};

} // namespace platform
