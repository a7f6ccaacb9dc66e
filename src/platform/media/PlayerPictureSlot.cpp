/*
 * Holds a single picture under a mutex, so a slow viewer skips pictures instead of falling behind,
 * and merges the redraw requests made between two takes into one.
 */
#include "platform/media/PlayerPictureSlot.h"

namespace platform {

bool PlayerPictureSlot::put(VideoPicturePtr picture)
{
    std::scoped_lock hold(m_lock);
    m_newest = std::move(picture);
    ++m_put;
    // Of three puts before a take only the first returns true; the redraw it asks for fetches the
    // third picture.
    const bool ask = !m_redrawAsked;
    m_redrawAsked = true;
    return ask;
}

bool PlayerPictureSlot::put(ui::UIImagePtr picture) { return put(VideoPicture::ofImage(std::move(picture))); }

VideoPicturePtr PlayerPictureSlot::take()
{
    std::scoped_lock hold(m_lock);
    m_redrawAsked = false;
    return m_newest;
}

VideoPicturePtr PlayerPictureSlot::newest() const
{
    std::scoped_lock hold(m_lock);
    return m_newest;
}

void PlayerPictureSlot::clear()
{
    std::scoped_lock hold(m_lock);
    m_newest.reset();
    m_redrawAsked = false;
}

void PlayerPictureSlot::setPlacement(const VideoPlacement& placement)
{
    std::scoped_lock hold(m_lock);
    m_placement = placement;
}

VideoPlacement PlayerPictureSlot::placement() const
{
    std::scoped_lock hold(m_lock);
    return m_placement;
}

} // namespace platform
