// A captured I420 frame as an RGBA picture, converted by libswscale at the
// frame's own size. One converter per caller and thread: it keeps its scaler
// between frames of one size.
#pragma once

#include "platform/Image.h"
#include "platform/media/MediaFrames.h"

#include <optional>

struct SwsContext;

namespace platform {

class I420Picture {
public:
    I420Picture() = default;
    ~I420Picture();
    I420Picture(const I420Picture&) = delete;
    I420Picture& operator=(const I420Picture&) = delete;

    // Nothing for an empty frame or one whose planes are shorter than its size.
    std::optional<Image> convert(const VideoFrame& frame);

private:
    SwsContext* m_scaler = nullptr;
};

} // namespace platform
