// Receiver of the karaoke player's song position, ten times a second on the
// main thread.
#pragma once

class HCPlayerManagerDelegate {
public:
    virtual ~HCPlayerManagerDelegate() = default;
    virtual void OnPlayerCurrentTime(double milliseconds) {}
};
