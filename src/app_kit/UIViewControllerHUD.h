// What every screen calls to report short outcomes, waits and failures: a
// toast, the shared progress indicator in its waiting, success and failure
// forms, and the one full-window live-loading overlay with its five-frame
// picture. The overlay goes on the application delegate's window. Main
// thread only; the overlay's frames run on the main loop's clock.
#pragma once

#include "platform/ui/UIViewController.h"

#include <string>

namespace HUD {

void zovuToast(ui::UIViewController& self, const std::string& text);
// Spinner with a clear mask (the screen stays visible and takes no touches).
void zovuLoadingWithMessage(ui::UIViewController& self, const std::string& text);
void zovuSuccessWithMessage(ui::UIViewController& self, const std::string& text);
// The failure form with the indicator's own mask and display time.
void zovuFailedWithMessage(ui::UIViewController& self, const std::string& text);
// Spinner over a dimmed background that takes no touches.
void zovuBGLoadingWithMessage(ui::UIViewController& self, const std::string& text);
void hideLoading(ui::UIViewController& self);

// The live-loading overlay below the top 64 points: shown once (a second
// call changes nothing), its frames "loading_1" to "loading_4" and
// "loading_0" every 0.05 s; touches fall through it.
void zovuLiveLoading(ui::UIViewController& self);
void hideLiveLoading(ui::UIViewController& self);
// The frame timer's action: queues one frame step on the main loop.
void updateLoading(ui::UIViewController& self);

// The overlay's state, for the screens' tests.
bool liveLoadingTimerRunning();
unsigned liveLoadingFrameCounter();

} // namespace HUD
