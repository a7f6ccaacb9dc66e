// The screen's idle timer: while disabled the display stays on (a room keeps
// it disabled). A main-thread facility: set and read it on the main thread
// only; other threads post there. The desktop has nothing to dim, so this is
// the state and a hook for whatever shell shows it.
#pragma once

#include <functional>

namespace platform {

class IdleTimer {
public:
    static bool isDisabled();
    static void setDisabled(bool disabled);
    // Called on the main thread after each change; empty for none.
    static void setObserver(std::function<void(bool disabled)> observer);
};

} // namespace platform
