/*
 * Passes a stop request to whichever delegate is set at that moment. delegate() turns the weak
 * pointer into a shared one under the lock, so the delegate cannot be destroyed while forceStop()
 * is calling it.
 */
#include "platform/media/VideoDecoderWatch.h"

namespace platform {

VideoDecoderWatch& VideoDecoderWatch::instance()
{
    static VideoDecoderWatch watch;
    return watch;
}

std::shared_ptr<VideoDecoderWatchDelegate> VideoDecoderWatch::delegate() const
{
    std::scoped_lock hold(m_lock);
    return m_delegate.lock();
}

void VideoDecoderWatch::setDelegate(std::weak_ptr<VideoDecoderWatchDelegate> delegate)
{
    std::scoped_lock hold(m_lock);
    m_delegate = std::move(delegate);
}

bool VideoDecoderWatch::forceStop() const
{
    // Called outside the lock: the delegate may clear itself from doForceStop.
    const std::shared_ptr<VideoDecoderWatchDelegate> target = delegate();
    if (!target)
        return false;
    target->doForceStop();
    return true;
}

} // namespace platform
