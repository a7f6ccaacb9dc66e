#include "platform/UserSession.h"

namespace platform {

std::function<void()> UserSession::bound(std::function<void()> fn)
{
    return [started = ofThisWork(), fn = std::move(fn)] {
        if (!fn || endedSince(started))
            return;
        struct Running {
            Generation outer = s_thisWork;
            explicit Running(Generation g) { s_thisWork = g; }
            ~Running() { s_thisWork = outer; }
        } running(started);
        fn();
    };
}

} // namespace platform
