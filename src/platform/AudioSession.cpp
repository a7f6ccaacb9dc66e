/*
 * Turns an interruption into a main-thread notification whose userInfo carries the enum's number,
 * so Began travels as 1.
 */
#include "platform/AudioSession.h"

#include "platform/NotificationCenter.h"

namespace platform {

void AudioSession::postInterruption(InterruptionType type)
{
    NotificationCenter::defaultCenter().postOnMain(kInterruptionNotification, {},
                                                   {{kInterruptionTypeKey, static_cast<int>(type)}});
}

} // namespace platform
