// The view of a network media player: shows the newest picture the player
// decoded, filling the view (aspect fill); clear until the first one, so what lies
// under it (a placeholder) shows meanwhile. The
// player's thread hands pictures through the slot and asks for a redraw on
// the main loop; the picture drawn is the slot's newest as of the view's
// last change, so a picture that comes between two drawings is drawn by
// neither until that redraw is marked. The view leaves in the slot where it
// drew, in device pixels, so that the next pictures come at that size and
// are drawn as a copy. The view itself is main-thread only.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/media/PlayerPictureSlot.h"
#include "platform/ui/ChangeLatch.h"
#include "platform/ui/UIView.h"

#include <memory>

namespace platform {

class MediaPlayerView : public ui::UIView {
public:
    MediaPlayerView();
    std::string className() const override { return "MediaPlayerView"; }

    const std::shared_ptr<PlayerPictureSlot>& slot() const { return m_slot; }
    // A picture from any thread: kept as the newest, a redraw asked for on
    // the main loop.
    void deliver(ui::UIImagePtr picture);
    // What a producer's thread holds in place of the view, with its slot:
    // the redraw it asks for does nothing once the view has gone.
    const BoundCall<void()>& redraw() const { return m_redraw; }
    static void deliver(const BoundCall<void()>& redraw, const std::shared_ptr<PlayerPictureSlot>& slot,
                        ui::UIImagePtr picture);
    static void deliver(const BoundCall<void()>& redraw, const std::shared_ptr<PlayerPictureSlot>& slot,
                        VideoPicturePtr picture);

    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, ui::Rect rect) override;
    // A picture that fills the view (aspect fill clipped, or stretched)
    // leaves nothing under it to see: video is opaque.
    bool drawsOpaqueContent() const override;
    void describe(std::string& out) const override;

private:
    // Where the picture goes in the view and in device pixels, told to the
    // slot; the rectangle the pixels it has cover.
    ui::Rect place(cairo_t* cr, const VideoPicture& picture);
    const VideoPicturePtr& shown() const;

    std::shared_ptr<PlayerPictureSlot> m_slot = std::make_shared<PlayerPictureSlot>();
    mutable ui::ChangeLatch<VideoPicturePtr> m_shown;
    BoundCall<void()> m_redraw;
    // A picture stream serves whoever is logged in: a log-out drops no redraw.
    CallbackScope m_scope{CallbackScope::outlivesSessions};
};

} // namespace platform
