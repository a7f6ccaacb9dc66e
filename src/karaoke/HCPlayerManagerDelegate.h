// Receiver of the karaoke player's song position, ten times a second on the
// main thread.
#pragma once

class HCPlayerManagerDelegate {
public:
    virtual ~HCPlayerManagerDelegate() = default;
    virtual void OnPlayerCurrentTime(double milliseconds) {}
    // False while a position would change nothing this receiver does, so that
    // an idle program's main loop can sleep instead of waking ten times a
    // second. One that answers false calls
    // HCPlayerManager::delegateWantsCurrentTime() once it would care again.
    virtual bool WantsPlayerCurrentTime() const { return true; }
};
