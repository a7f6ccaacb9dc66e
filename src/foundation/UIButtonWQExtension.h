// A button whose touch-up-inside action is a block kept on the button (key
// "ButtonAction"); a second block replaces the first. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"

#include <functional>

namespace WQExtension {

void setAction(ui::UIButton& button, std::function<void()> action);
// Runs the kept block, if any; the button's own touch-up-inside action.
void wqButtonAction(ui::UIButton& button);

} // namespace WQExtension
