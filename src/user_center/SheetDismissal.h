// How the user center's screens close a choice sheet of the alert centre
// after one of its buttons: the button's panel slides down out of the
// screen, then the sheet (the panel's superview) goes; or, for the photo
// sheet's camera and album buttons, the sheet goes at once and the picker
// opens over the parent screen. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <memory>

namespace ui {
class UIViewController;
}

namespace SheetDismissal {

void slideAway(ui::UIView& button, double seconds);

void openPicker(ui::UIView& button, const std::shared_ptr<ui::UIViewController>& parent, bool camera);

} // namespace SheetDismissal
