// A camera: delivers I420 pictures on a thread of its own from start() until
// stop(). Made by MediaDevices (a V4L2 device or the synthetic test pattern).
// start() and stop() come from one controlling thread; the frame callback
// runs on the source's thread and must not call back into the source.
#pragma once

#include "platform/media/MediaFrames.h"

#include <functional>
#include <string>

namespace platform {

enum class CameraPosition { Front, Back };

class VideoSource {
public:
    using FrameCallback = std::function<void(VideoFrame&)>;

    virtual ~VideoSource() = default;
    // False (with lastError()) when the device cannot be opened.
    virtual bool start(FrameCallback onFrame) = 0;
    virtual void stop() = 0;
    virtual void setPosition(CameraPosition position) = 0;
    virtual CameraPosition position() const = 0;
    virtual void setTorch(bool on) = 0;
    virtual bool torch() const = 0;
    virtual std::string lastError() const = 0;
};

} // namespace platform
