/*
 * Keeps one flag and one observer for the whole process. Setting the flag stores it first and then
 * calls the observer directly, so an observer that asks isDisabled() sees the new value.
 */
#include "platform/IdleTimer.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"

namespace platform {

namespace {

bool idleTimerDisabled = false;

// Built on first use, so it is ready even for a call during static initialisation.
std::function<void(bool)>& observerSlot()
{
    static std::function<void(bool)> observer;
    return observer;
}

} // namespace

bool IdleTimer::isDisabled()
{
    return idleTimerDisabled;
}

void IdleTimer::setDisabled(bool disabled)
{
    if (!isMainThread())
        VLOG_WARN("the idle timer is set off the main thread");
    idleTimerDisabled = disabled;
    if (auto& observer = observerSlot())
        observer(disabled);
}

void IdleTimer::setObserver(std::function<void(bool)> observer)
{
    observerSlot() = std::move(observer);
}

} // namespace platform
