// The frames the platform's media devices hand on: a picture in planar
// I420 and a buffer of interleaved signed 16-bit PCM, each with its capture
// time. Plain values, moved between the capture threads and their consumers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

struct VideoFrame {
    int32_t width = 0;
    int32_t height = 0;
    // Y (width x height), then U and V ((width / 2) x (height / 2) each).
    std::vector<uint8_t> i420;
    uint64_t captureTimeMs = 0;  // steady clock

    uint8_t* y() { return i420.data(); }
    uint8_t* u() { return i420.data() + size_t(width) * height; }
    uint8_t* v() { return u() + size_t(width / 2) * (height / 2); }
    const uint8_t* y() const { return i420.data(); }
    const uint8_t* u() const { return i420.data() + size_t(width) * height; }
    const uint8_t* v() const { return u() + size_t(width / 2) * (height / 2); }

    void allocate(int32_t w, int32_t h)
    {
        width = w;
        height = h;
        i420.assign(size_t(w) * h + 2 * size_t(w / 2) * (h / 2), 0);
    }
};

struct AudioBuffer {
    int32_t sampleRate = 44100;
    int32_t channels = 2;
    std::vector<int16_t> samples;  // interleaved, frames x channels
    uint64_t captureTimeMs = 0;    // steady clock of the first frame

    size_t frames() const { return channels > 0 ? samples.size() / size_t(channels) : 0; }
};

// Receives the pictures of a preview (the phone's preview view). Called on the
// video capture thread; it must not block.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual void onVideoFrame(const VideoFrame& frame) = 0;
};

// Milliseconds of the steady clock the capture times use.
uint64_t mediaClockMs();

} // namespace platform
