#include "user_center/SheetDismissal.h"

#include "platform/ui/UIKitBase.h"

namespace SheetDismissal {

void slideAway(ui::UIView& button, double seconds)
{
    auto* panel = button.superview();
    if (!panel)
        return;
    auto panelPtr = panel->shared_from_this();
    auto sheet = panel->superview() ? panel->superview()->shared_from_this() : nullptr;
    const double bottom = ui::mainScreenBounds().height();
    ui::UIView::animate(seconds, [panelPtr, bottom] {
        auto frame = panelPtr->frame();
        frame.origin.y = bottom;
        panelPtr->setFrame(frame);
    }, [sheet](bool) {
        if (sheet)
            sheet->removeFromSuperview();
    });
}

} // namespace SheetDismissal
