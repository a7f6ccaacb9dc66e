// Settings of a live capture-and-push session (what the phone's live kit took
// as its audio and video configuration objects) and the description of the
// stream it pushes to. Plain values; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct LiveAudioConfiguration {
    int32_t numberOfChannels = 2;
    int32_t audioBitrate = 96000;   // bit/s
    int32_t audioSampleRate = 44100;
};

enum class LiveVideoOrientation { Portrait, Landscape };

struct LiveVideoConfiguration {
    int32_t width = 432;             // output size after scaling
    int32_t height = 768;
    int32_t videoBitRate = 1126400;  // bit/s
    int32_t videoMaxBitRate = 1433600;
    int32_t videoMinBitRate = 737280;
    int32_t videoFrameRate = 16;
    int32_t videoMaxKeyframeInterval = 16;  // frames
    LiveVideoOrientation outputImageOrientation = LiveVideoOrientation::Portrait;
    bool autorotate = false;
    // The camera preset: 0 is 360 x 640, 1 is 540 x 960, 2 is 720 x 1280 (the
    // size the camera delivers before it is scaled to width x height).
    int32_t sessionPreset = 2;
};

// The stream a session pushes to. The URL holds the stream key: log it only
// through redactStreamUrl().
struct LiveStreamInfo {
    std::string url;
};

// The URL with its query and its last path segment (the stream key) masked,
// for logs: "rtmp://host/app/***".
std::string redactStreamUrl(const std::string& url);

} // namespace platform
