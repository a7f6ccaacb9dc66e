#include "platform/media/PlayerPictureSlot.h"

namespace platform {

bool PlayerPictureSlot::put(ui::UIImagePtr picture)
{
    std::scoped_lock hold(m_lock);
    m_newest = std::move(picture);
    ++m_put;
    const bool ask = !m_redrawAsked;
    m_redrawAsked = true;
    return ask;
}

ui::UIImagePtr PlayerPictureSlot::take()
{
    std::scoped_lock hold(m_lock);
    m_redrawAsked = false;
    return m_newest;
}

ui::UIImagePtr PlayerPictureSlot::newest() const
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

} // namespace platform
