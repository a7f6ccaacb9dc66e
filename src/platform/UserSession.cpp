#include "platform/UserSession.h"

#include "platform/CallbackScope.h"

namespace platform {

std::function<void()> UserSession::bound(std::function<void()> fn)
{
    // A scope nobody owns: only the session limits what it binds. Never
    // destroyed, so a step bound at exit still finds it.
    static const CallbackScope& sessionOnly = *new CallbackScope;
    return sessionOnly.bind(std::move(fn));
}

} // namespace platform
