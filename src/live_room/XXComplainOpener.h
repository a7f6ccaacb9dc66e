// How the room's panels open the report screen of the user center for a
// user: the app shell installs the real opener; until then nothing opens and
// tests record. Main thread.
#pragma once

#include <cstdint>
#include <functional>

namespace ui {
class UINavigationController;
}

namespace XXComplainOpener {

using Opener = std::function<void(ui::UINavigationController& navigation, int64_t userId)>;

// Pushes the report screen for userId, animated, on navigation.
void push(ui::UINavigationController& navigation, int64_t userId);
void setOpener(Opener opener);

} // namespace XXComplainOpener
