// The one shared watch over the viewers' player's video decoder: the screen
// that plays the pull stream may set itself as its delegate to hear
// doForceStop when an H.264 decoder cannot be made. The delegate is held
// weakly and read again at each delivery; set from the main thread, read on
// the player's thread.
#pragma once

#include "platform/media/VideoDecoderWatchDelegate.h"

#include <memory>
#include <mutex>

namespace platform {

class VideoDecoderWatch {
public:
    static VideoDecoderWatch& instance();

    std::shared_ptr<VideoDecoderWatchDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VideoDecoderWatchDelegate> delegate);

    // doForceStop to the delegate when there is one; false without.
    bool forceStop() const;

private:
    VideoDecoderWatch() = default;

    mutable std::mutex m_lock;
    std::weak_ptr<VideoDecoderWatchDelegate> m_delegate;
};

} // namespace platform
