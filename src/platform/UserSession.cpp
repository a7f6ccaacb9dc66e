#include "platform/UserSession.h"

namespace platform {

std::function<void()> UserSession::bound(std::function<void()> fn)
{
    return [started = ofThisWork(), fn = std::move(fn)] {
        if (!fn || endedSince(started))
            return;
        WorkOf running(started);
        fn();
    };
}

} // namespace platform
