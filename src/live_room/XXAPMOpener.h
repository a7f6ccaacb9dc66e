// How the room's music tool opens the accompaniment list of the karaoke
// screens (whose library the room may not link): the app shell installs the
// opener that pushes the list; until then nothing opens, and tests record.
// Main thread.
#pragma once

#include <functional>

namespace ui {
class UINavigationController;
}

namespace XXAPMOpener {

using Opener = std::function<void(ui::UINavigationController& navigation)>;

// Pushes a new accompaniment list, animated, on the room's navigation stack.
void push(ui::UINavigationController& navigation);
void setOpener(Opener opener);

} // namespace XXAPMOpener
