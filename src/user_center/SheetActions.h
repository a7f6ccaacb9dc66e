// A choice sheet's button calls a method of the screen that showed the sheet,
// as one of the screen's own controls (its action), and only while that
// screen lives: a sheet left up after its screen was released does nothing.
// Main thread only.
#pragma once

#include "app_kit/alerts/XXAlertCenter.h"
#include "platform/ui/UIButton.h"

namespace SheetActions {

template <class Screen>
XXAlertCenter::ButtonAction action(Screen& screen, void (Screen::*method)(ui::UIButton&))
{
    return screen.action([&screen, method](ui::UIButton& sender) { (screen.*method)(sender); });
}

} // namespace SheetActions
