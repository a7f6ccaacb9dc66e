/*
 * Cancels main-loop work queued for an object, known only by its address; null is ignored.
 */
#include "model/XXForceReleaseObj.h"

#include "platform/MainLoop.h"

void XXForceReleaseObj::forceRelease(const void* object)
{
    if (!object)
        return;
    platform::MainLoop::main().cancelPrevious(object);
    platform::MainLoop::main().cancelTimers(object);
}
