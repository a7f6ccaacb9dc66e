// The headless event driver: taps, pans and page swipes delivered through
// hit-testing and gesture recognisers as a finger would, typing into the
// first responder, the return key and answers to alerts. Tests and the
// sandbox call it on the main thread; it runs the work it causes at once
// and leaves timers to the main loop.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <functional>
#include <string>

namespace ui {

// The keys of a desktop keyboard that edit or move the focus (BackTab:
// Shift+Tab).
enum class EditingKey { Left, Right, Up, Down, Home, End, Delete, Tab, BackTab };

class UIView;
class UIWindow;

class UIEvents {
public:
    // A touch down and up at p (window coordinates); answers the view hit,
    // or nullptr when nothing took it.
    static UIView* tap(UIWindow& window, Point p);
    // Taps the centre of the view through its window's hit-testing (so a
    // view covered by another is not the one tapped); nullptr when the view
    // is in no window.
    static UIView* tapView(UIView& view);
    // A touch moved from one point to another in steps, then lifted. With
    // seconds (virtual clock only) the steps are spread over that time, so
    // the finger lifts with a speed (a flick).
    static UIView* pan(UIWindow& window, Point from, Point to, int steps = 10, double seconds = 0);
    // A horizontal swipe across the view by dx points (negative: leftwards).
    static UIView* swipe(UIView& view, double dx);

    // Into the first responder; false when none takes typing.
    static bool typeText(const std::string& text);
    static bool deleteBackward();
    static bool pressReturn();
    // Moves the insertion point or deletes after it in the first responder;
    // Tab and BackTab move the focus to the next or previous text input of
    // the screen in reading order (from none: to the first or the last).
    // False when nothing takes the key.
    static bool pressKey(EditingKey key);

    // Taps the button of the alert on top (UIAlertView or alert controller).
    static bool answerAlert(size_t buttonIndex);
    // The phone's back button (the window's Escape): the key window's
    // visible screen goes back (its own way, when it has one).
    static void pressBack();

    // Runs after each of the calls above has delivered its input and run
    // the work it caused, with the call's name (once for a call made inside
    // another: a tapView's tap is one step); one observer, an empty one
    // clears it. Tests hold the screen against each step with it.
    static void setStepObserver(std::function<void(const char* step)> observer);
};

} // namespace ui
