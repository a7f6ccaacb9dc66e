// A choice sheet's button calls a method of the screen that showed the sheet,
// and only while that screen lives: a sheet left up after its screen went
// does nothing. Main thread only.
#pragma once

#include "app_kit/alerts/XXAlertCenter.h"
#include "platform/ui/UIButton.h"

namespace SheetActions {

template <class Screen>
XXAlertCenter::ButtonAction action(Screen& screen, void (Screen::*method)(ui::UIButton&))
{
    return [weak = screen.template weakAs<Screen>(), method](ui::UIButton& sender) {
        if (auto s = weak.lock())
            ((*s).*method)(sender);
    };
}

} // namespace SheetActions
