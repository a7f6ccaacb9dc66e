// Views a screen lays on the application window above every screen (the user
// card and what it opens): each belongs to the screen that opened it and goes
// at once when that screen leaves the user's sight (back, another tab), is
// released, or the session ends. Not for the alert centre's sheets, which
// keep their own ties. Main thread only; no instances.
#pragma once

#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>

class ScreenOverlays {
public:
    ScreenOverlays() = delete;

    // The overlay, shown for `owner` (null: for no screen, closed only when the
    // session ends); `close` takes it away at once.
    static void tie(const ui::UIViewController* owner, const std::shared_ptr<ui::UIView>& overlay,
                    std::function<void()> close);
    // Closes the overlays the screen opened: it is leaving.
    static void closeOf(const ui::UIViewController& owner);
    // Closes every overlay still shown: the user's session has ended.
    static void closeAll();
    // Overlays still on a window, for tests and the console.
    static size_t shownCount();
};
