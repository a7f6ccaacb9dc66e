#include "platform/UserSession.h"

namespace platform {

std::function<void()> UserSession::bound(std::function<void()> fn)
{
    return [started = current(), fn = std::move(fn)] {
        if (fn && !endedSince(started))
            fn();
    };
}

} // namespace platform
