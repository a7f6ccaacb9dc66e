// What the viewers' player screen is told when the player's video decoder
// cannot be made for an H.264 stream: it should stop playing. Called on the
// player's own thread.
#pragma once

namespace platform {

class VideoDecoderWatchDelegate {
public:
    virtual ~VideoDecoderWatchDelegate() = default;
    virtual void doForceStop() {}
};

} // namespace platform
