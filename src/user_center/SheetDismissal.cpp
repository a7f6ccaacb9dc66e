#include "user_center/SheetDismissal.h"

#include "app_kit/photo/XXImagePicker.h"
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

void openPicker(ui::UIView& button, const std::shared_ptr<ui::UIViewController>& parent, bool camera)
{
    if (auto* panel = button.superview())
        if (auto* sheet = panel->superview())
            sheet->removeFromSuperview();
    XXImagePicker picker;
    picker.setParentCtrl(parent);
    if (camera)
        picker.zovuCamera();
    else
        picker.zovuPhotoLibrary();
}

} // namespace SheetDismissal
