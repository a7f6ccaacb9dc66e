/*
 * Draws the newest video picture and reports back the size it was drawn at. deliver() puts a
 * picture in the slot and has the main loop mark the view for redraw; drawRect() then fetches it
 * through shown(). For pictures held as pixels, place() works out the target rectangle and leaves
 * the placement in the slot for the producer's next ones.
 */
#include "platform/media/MediaPlayerView.h"

#include "platform/MainLoop.h"
#include "platform/ui/UIDrawing.h"

#include <cairo.h>

namespace platform {

MediaPlayerView::MediaPlayerView()
{
    setContentMode(ui::ContentMode::ScaleAspectFill);
    setClipsToBounds(true);
    setUserInteractionEnabled(false);
    // Bound here and not in an initialiser, because m_scope is declared after m_redraw and is
    // built later.
    m_redraw = m_scope.bind([this] { setNeedsDisplay(); });
}

void MediaPlayerView::deliver(ui::UIImagePtr picture)
{
    deliver(m_redraw, m_slot, std::move(picture));
}

void MediaPlayerView::deliver(const BoundCall<void()>& redraw, const std::shared_ptr<PlayerPictureSlot>& slot,
                              ui::UIImagePtr picture)
{
    deliver(redraw, slot, VideoPicture::ofImage(std::move(picture)));
}

void MediaPlayerView::deliver(const BoundCall<void()>& redraw, const std::shared_ptr<PlayerPictureSlot>& slot,
                              VideoPicturePtr picture)
{
    // The picture goes in before the redraw is posted, so the drawing that follows finds this one
    // or a newer one.
    if (slot->put(std::move(picture)))
        MainLoop::main().post(redraw);
}

const VideoPicturePtr& MediaPlayerView::shown() const
{
    return m_shown.look(*this, [this] { return m_slot->take(); });
}

void MediaPlayerView::drawRect(cairo_t* cr, ui::Rect)
{
    const VideoPicturePtr picture = shown();
    if (!picture)
        return;
    // A picture held as an image skips place(), so the slot's placement stays as it was.
    if (picture->image()) {
        ui::drawImage(cr, *picture->image(), bounds(), contentMode());
        return;
    }
    // A picture made for another size (the view was resized or turned since)
    // is filtered to this one, until the next comes at it.
    ui::drawPixels(cr, picture->pixels(), picture->width(), picture->height(), picture->stride(),
                   place(cr, *picture));
}

ui::Rect MediaPlayerView::place(cairo_t* cr, const VideoPicture& picture)
{
    const ui::Size stream = picture.size();
    const ui::Rect drawn = ui::imageRect(stream, bounds(), contentMode());
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // A turned view keeps the placement it had: its pictures are filtered.
    if (m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0) {
        const ui::Rect shown = clipsToBounds() ? drawn.intersection(bounds()) : drawn;
        VideoPlacement placement;
        // Say drawn is 800 x 400 at x -200 in a 400 x 400 view at scale 2: drawnWidth is 1600,
        // shownX 400, and the shown part 800 x 800 device pixels.
        placement.drawnWidth = drawn.width() * m.xx;
        placement.drawnHeight = drawn.height() * m.yy;
        placement.shownX = (shown.x() - drawn.x()) * m.xx;
        placement.shownY = (shown.y() - drawn.y()) * m.yy;
        placement.shownWidth = shown.width() * m.xx;
        placement.shownHeight = shown.height() * m.yy;
        m_slot->setPlacement(placement);
    }
    const VideoPicture::Part& part = picture.part();
    // The part is counted in the stream's pixels. With a 1600-wide stream drawn 800 wide, perX is
    // 0.5, so a part at x 400, 800 wide, lands at -200 + 200 = 0, 400 wide.
    const double perX = drawn.width() / stream.width, perY = drawn.height() / stream.height;
    return ui::Rect(drawn.x() + part.x * perX, drawn.y() + part.y * perY, part.width * perX, part.height * perY);
}

bool MediaPlayerView::drawsOpaqueContent() const
{
    const bool fills = contentMode() == ui::ContentMode::ScaleToFill ||
                       (contentMode() == ui::ContentMode::ScaleAspectFill && clipsToBounds());
    // Before the first picture the view is clear, so what lies beneath must still be drawn.
    return fills && shown() != nullptr;
}

void MediaPlayerView::describe(std::string& out) const
{
    const VideoPicturePtr& picture = shown();
    // This is the stream's size, not that of the pixels held, so resizing the view does not alter
    // it.
    if (picture)
        out += " picture=" + std::to_string(int(picture->size().width)) + "x"
               + std::to_string(int(picture->size().height));
    else
        out += " no-picture";
}

} // namespace platform
