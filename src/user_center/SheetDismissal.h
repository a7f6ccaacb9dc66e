// How the user center's screens close a choice sheet of the alert centre
// after one of its buttons: the button's panel slides down out of the
// screen, then the sheet (the panel's superview) goes. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

namespace SheetDismissal {

void slideAway(ui::UIView& button, double seconds);

} // namespace SheetDismissal
