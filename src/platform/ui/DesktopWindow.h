// The application's windows shown in a window of the desktop (SDL2), as the
// screen shows them, at the key window's size in points times a scale. The mouse's left button is a finger, the wheel
// a pan, typed text and the editing keys go to the first responder (SDL's text
// input, so an input method works), Tab and Shift+Tab move between the
// screen's text inputs, Escape goes back a screen as a phone's back button
// does, and closing the window calls the close handler. It draws only when
// something changed (a view, an animation's step, the windows shown), at most
// once a display refresh: when the main loop is about to sleep, or at the
// refresh's time when it never does; and it sends the screen only what
// changed. Nothing wakes it but an event of the desktop, work of the main loop
// and an animation in flight where it is seen, which asks for a frame when it
// has moved by two pixels (or levels of opacity): a slow one is drawn at its
// own rate, or with the frames drawn for other changes, not at every refresh.
// Losing the focus makes the application inactive, minimising sends it to the
// background, and coming back makes it active again. Made, used and destroyed
// on the main thread; one at a time.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/MainLoop.h"
#include "platform/ui/DesktopCanvas.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace ui {

class DesktopEventWaiter;
class UITouchSequence;
class UIView;
class UIWindow;

class DesktopWindow {
public:
    // Opens the window (the key window's size, or the main screen's when
    // there is none yet); nullptr with the reason in error when the desktop
    // cannot be reached.
    static std::unique_ptr<DesktopWindow> open(double scale, const std::string& title, std::string& error);
    ~DesktopWindow();
    DesktopWindow(const DesktopWindow&) = delete;
    DesktopWindow& operator=(const DesktopWindow&) = delete;

    // Runs once, on the main loop, when the user closes the window.
    void onClose(std::function<void()> handler) { m_onClose = std::move(handler); }
    bool isClosed() const { return m_closed; }

    double scale() const { return m_canvas.scale(); }
    // The desktop's id of the window (an X11 window), 0 when it has none.
    unsigned long nativeId() const { return m_nativeId; }
    // Whether the desktop has shown the window and been sent a whole frame
    // since it last lost what the window showed.
    bool isOnScreen() const { return m_exposed && !m_wholeFramePending; }
    // Frames drawn (the windows walked for what changed), frames sent to the
    // screen and desktop events handled so far.
    size_t framesDrawn() const { return m_framesDrawn; }
    size_t framesShown() const { return m_framesShown; }
    size_t eventsHandled() const { return m_eventsHandled; }
    // Times the window woke the main loop because the desktop had events.
    size_t desktopWakes() const;
    // Whether what the window shows on the desktop equals a whole drawing of
    // the same windows, once the frame a change wants is drawn: "whole",
    // "moving" while an animation it shows is in flight or was when that
    // frame began (held once at rest), or what differs and where, in points.
    std::string shownAgainstWholeDrawing();

private:
    DesktopWindow(SDL_Window* window, Size points, double scale);
    void beforeWaiting();
    void pumpEvents();
    void handle(const SDL_Event& event);
    void noteQuietChanges();
    // The views with an animation in flight in the windows shown, not
    // hidden. A turn looks up to three times (at the frame's time, after
    // drawing it, before the loop sleeps); the answer is found again only
    // when the animations, the windows shown or a view in them changed.
    const std::vector<const UIView*>& shownAnimatedViews();
    // Asks for a frame when the animations shown next move by a step.
    void scheduleAnimationStep();
    std::chrono::milliseconds sinceLastPresent() const;
    // Something changed: a frame at the next refresh.
    void frameWanted();
    void scheduleFrame();
    void present();
    void drawAndSend();
    // At the frame's time: draws what is wanted, unless a frame was drawn
    // less than a refresh ago.
    void presentIfDue();
    void followInputMethod();
    Point toPoints(int x, int y) const;

    SDL_Window* m_window;
    DesktopCanvas m_canvas;
    unsigned long m_nativeId = 0;
    std::unique_ptr<DesktopEventWaiter> m_waiter;
    platform::MainLoop::Handle m_observer = 0;
    std::function<void()> m_onClose;
    // Every pump posted to the loop: bound to the scope, so one still waiting
    // when the window goes never runs.
    platform::BoundCall<void()> m_pump;
    bool m_closed = false;
    bool m_animating = false;  // at the last look, where it is seen
    size_t m_runningAnimations = 0;  // at the last look, anywhere
    // What the answer below was found from, compared in place each look.
    struct ShownAnimatedBasis {
        size_t running = 0;
        uint64_t generation = 0;
        std::vector<std::pair<uint64_t, uint64_t>> windows;  // serial, branch changes
        bool found = false;
    };
    ShownAnimatedBasis m_shownAnimatedBasis;
    std::vector<const UIView*> m_shownAnimated;
    bool m_wanted = true;      // something changed since the last frame
    bool m_frameDue = false;   // a frame is posted for its refresh
    std::chrono::milliseconds m_lastPresent{0};  // on the main loop's clock
    uint64_t m_offThreadChanges = 0;
    std::vector<UIWindow*> m_shown;  // at the last frame
    bool m_exposed = false;
    bool m_wholeFramePending = true;
    std::unique_ptr<UITouchSequence> m_touch;  // the left button's, while down
    Point m_touchWindowOrigin;  // of the window the touch went down in
    Point m_wheel;              // wheel movement not panned yet, in points
    struct { int x = 0, y = 0, w = 0, h = 0; } m_inputArea;  // last told to the input method
    size_t m_framesDrawn = 0;
    size_t m_framesShown = 0;
    size_t m_eventsHandled = 0;
    // What the window posted to the loop runs only while it lives; the
    // window serves every user in turn.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};

} // namespace ui
