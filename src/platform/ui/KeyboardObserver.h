// The keyboard helper: a screen or view that derives from it and calls
// observeKeyboard() hears the simulated keyboard's will- and did-show and
// -hide notifications through four hooks with the keyboard's end frame (in
// screen points), the slide's duration in seconds and its curve as the
// platform numbers it. The hooks do nothing unless overridden; observing
// ends with unObserveKeyboard() or the object's end. Main thread only.
#pragma once

#include "platform/ui/UIKitBase.h"

namespace platform {
struct Notification;
}

namespace ui {

class KeyboardObserver {
public:
    static constexpr const char* kWillShow = "UIKeyboardWillShowNotification";
    static constexpr const char* kDidShow = "UIKeyboardDidShowNotification";
    static constexpr const char* kWillHide = "UIKeyboardWillHideNotification";
    static constexpr const char* kDidHide = "UIKeyboardDidHideNotification";

    KeyboardObserver() = default;
    KeyboardObserver(const KeyboardObserver&) = delete;
    KeyboardObserver& operator=(const KeyboardObserver&) = delete;
    virtual ~KeyboardObserver();

    void observeKeyboard();
    void unObserveKeyboard();

    virtual void keyboardWillZovu(Rect /*frame*/, double /*duration*/, int /*curve*/) {}
    virtual void keyboardDidZovu(Rect /*frame*/, double /*duration*/, int /*curve*/) {}
    virtual void keyboardWillHide(Rect /*frame*/, double /*duration*/, int /*curve*/) {}
    virtual void keyboardDidHide(Rect /*frame*/, double /*duration*/, int /*curve*/) {}

    // The end frame of a keyboard notification; an empty rectangle when it
    // carries none.
    static Rect endFrame(const platform::Notification& note);

private:
    void deliver(const platform::Notification& note);
    bool m_observing = false;
};

} // namespace ui
