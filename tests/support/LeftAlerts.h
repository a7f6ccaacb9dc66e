// Closes the alerts a test case left on screen. The kit keeps the visible
// alerts in one list for the process, so an alert a case never answered would
// still be "on top" in whichever case runs next in the same process. Each is
// let go without telling its delegate: by tear-down the delegate (often the
// screen that showed the alert) may already be gone. Main thread only.
#pragma once

#include "platform/ui/UIAlertView.h"

#include <vector>

namespace test_support {

inline void closeLeftAlerts()
{
    for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts())) {
        alert->setDelegate(nullptr);
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    }
}

} // namespace test_support
