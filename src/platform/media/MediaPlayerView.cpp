#include "platform/media/MediaPlayerView.h"

#include "platform/MainLoop.h"
#include "platform/ui/UIDrawing.h"

namespace platform {

MediaPlayerView::MediaPlayerView()
{
    setContentMode(ui::ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
}

void MediaPlayerView::deliver(ui::UIImagePtr picture)
{
    deliver(std::static_pointer_cast<MediaPlayerView>(shared_from_this()), m_slot, std::move(picture));
}

void MediaPlayerView::deliver(const std::weak_ptr<MediaPlayerView>& view,
                              const std::shared_ptr<PlayerPictureSlot>& slot, ui::UIImagePtr picture)
{
    if (!slot->put(std::move(picture)))
        return;
    MainLoop::main().post([view] {
        if (const auto shown = view.lock())
            shown->setNeedsDisplay();
    });
}

void MediaPlayerView::drawRect(cairo_t* cr, ui::Rect)
{
    if (const ui::UIImagePtr picture = m_slot->take())
        ui::drawImage(cr, *picture, bounds(), contentMode());
}

bool MediaPlayerView::drawsOpaqueContent() const
{
    const bool fills = contentMode() == ui::ContentMode::ScaleToFill ||
                       (contentMode() == ui::ContentMode::ScaleAspectFill && clipsToBounds());
    return fills && m_slot->newest() != nullptr;
}

void MediaPlayerView::describe(std::string& out) const
{
    const ui::UIImagePtr picture = m_slot->newest();
    if (picture)
        out += " picture=" + std::to_string(int(picture->size().width)) + "x"
               + std::to_string(int(picture->size().height));
    else
        out += " no-picture";
}

} // namespace platform
