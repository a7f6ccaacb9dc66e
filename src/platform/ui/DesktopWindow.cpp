#include "platform/ui/DesktopWindow.h"

#include "platform/Log.h"
#include "platform/ui/AnimationRegistry.h"
#include "platform/ui/DesktopEventWaiter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITouchSequence.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WholeDrawing.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

namespace ui {

namespace {

// Points a notch of the wheel pans by; smaller (touchpad) movements add up
// until they are past what a pan needs to begin.
constexpr double kWheelNotch = 40;
constexpr double kWheelMinimumPan = 12;
// A display's refresh: no two frames reach the screen closer than this, so a
// video picture, a chat line and an animation's step that come within one
// refresh share one frame. An animation in flight is drawn at most at this
// rate.
constexpr std::chrono::milliseconds kRefresh(17);
// Without a descriptor to sleep on, the desktop's events are looked for on
// a short tick.
constexpr std::chrono::milliseconds kEventTick(16);
// An input method that talks over D-Bus commits its text after the key
// that made it, without an event on the desktop connection; the window looks
// again a few times after each key.
constexpr std::chrono::milliseconds kInputMethodLooks[] = {std::chrono::milliseconds(20),
                                                           std::chrono::milliseconds(100),
                                                           std::chrono::milliseconds(300)};
constexpr const char* kInputMethodKey = "input method";
constexpr int kDesktopAttempts = 3;
constexpr std::chrono::milliseconds kDesktopRetryPause(200);
constexpr const char* kFrameKey = "frame";
// An animation asks for a frame of its own when it has moved by this many
// pixels (or levels of opacity) since the frame before, looked for this far
// ahead. Between its own frames it moves with every frame drawn for
// anything else: a marquee creeping over a playing video rides the
// pictures' frames and wakes none, and alone it steps two pixels at a time,
// a few times a second, not at every refresh.
constexpr double kAnimationStep = 2;
constexpr std::chrono::milliseconds kStepHorizon(250);
constexpr const char* kStepKey = "animation step";

// The windows the desktop window shows: those the screen shows, once a key
// window gives it its size.
std::vector<UIWindow*> shownWindows()
{
    auto& app = UIApplication::sharedApplication();
    if (!app.keyWindow())
        return {};
    return app.visibleWindows();
}

Size shownSize()
{
    if (UIWindow* key = UIApplication::sharedApplication().keyWindow())
        return key->bounds().size;
    return mainScreenBounds().size;
}

// The topmost shown window with a view under the point, else the key window.
UIWindow* windowUnder(Point p)
{
    auto windows = shownWindows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        UIWindow* w = *it;
        Rect f = w->frame();
        if (w->hitTest(Point{p.x - f.x(), p.y - f.y()}))
            return w;
    }
    return UIApplication::sharedApplication().keyWindow();
}

// The keys that move the insertion point or delete after it.
std::optional<EditingKey> editingKey(SDL_Keycode sym)
{
    switch (sym) {
    case SDLK_LEFT: return EditingKey::Left;
    case SDLK_RIGHT: return EditingKey::Right;
    case SDLK_UP: return EditingKey::Up;
    case SDLK_DOWN: return EditingKey::Down;
    case SDLK_HOME: return EditingKey::Home;
    case SDLK_END: return EditingKey::End;
    case SDLK_DELETE: return EditingKey::Delete;
    default: return std::nullopt;
    }
}

bool sdlVideoUp = false;

} // namespace

std::unique_ptr<DesktopWindow> DesktopWindow::open(double scale, const std::string& title, std::string& error)
{
    UIKIT_ASSERT_MAIN();
    if (!(scale > 0) || scale > 8) {
        error = "the scale must be above 0 and at most 8";
        return nullptr;
    }
    if (sdlVideoUp) {
        error = "a desktop window is already open";
        return nullptr;
    }
    // A viewer of live video should not keep the screen saver away by itself
    // being open, and the kit draws its own pictures without a compositor's
    // help.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Frames go to the desktop's own framebuffer (shared memory on X11), not
    // through a GPU renderer, which would also make a new window for itself.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only a desktop will do: when it cannot be reached SDL would otherwise
    // fall back to its off-screen driver and open a window nobody sees (an
    // SDL_VIDEODRIVER the user set still wins). A desktop connection that
    // fails on a busy machine is tried again a few times.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    bool up = false;
    for (int attempt = 0; attempt < kDesktopAttempts && !up; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(kDesktopRetryPause);
        up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    if (!up) {
        error = std::string("no desktop to show a window on: ") + SDL_GetError();
        return nullptr;
    }
    const Size points = shownSize();
    const int width = std::max(1, int(std::ceil(points.width * scale)));
    const int height = std::max(1, int(std::ceil(points.height * scale)));
    SDL_Window* window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                                          height, SDL_WINDOW_SHOWN);
    if (!window) {
        error = std::string("cannot open a window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    sdlVideoUp = true;
    return std::unique_ptr<DesktopWindow>(new DesktopWindow(window, points, scale));
}

DesktopWindow::DesktopWindow(SDL_Window* window, Size points, double scale)
    : m_window(window), m_canvas(points, scale)
{
    auto& loop = platform::MainLoop::main();
    // The surface first: the window is final once it has one.
    SDL_GetWindowSurface(window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    int fd = -1;
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        m_nativeId = info.info.x11.window;
        fd = ConnectionNumber(info.info.x11.display);
    }
    // A pump posted to the loop may still be waiting there when the window
    // goes: it runs only while the window lives.
    m_pump = m_scope.bind([this] { pumpEvents(); });
    const platform::BoundCall<void()> pump = m_pump;
    if (fd >= 0) {
        m_waiter = std::make_unique<DesktopEventWaiter>(fd, [pump, &loop] { loop.post(pump); });
    } else {
        // No descriptor to sleep on (not X11): the events are looked for
        // on a short tick instead.
        VLOG_WARN("desktop window: no connection descriptor, looking for events every %d ms",
                  int(kEventTick.count()));
        loop.addTimer(kEventTick, m_scope.bind([this] { pumpEvents(); }), true, this);
    }
    m_observer = loop.addBeforeWaitingObserver([this] { beforeWaiting(); });
    // A change asks for a frame; a loop that never runs out of work never
    // sleeps, and is shown the change at the frame's time all the same.
    UIView::setChangeObserver([this] { frameWanted(); });
    loop.post(pump);
}

DesktopWindow::~DesktopWindow()
{
    auto& loop = platform::MainLoop::main();
    UIView::setChangeObserver({});
    loop.removeBeforeWaitingObserver(m_observer);
    m_waiter.reset();
    loop.cancelTimers(this);
    loop.cancelPrevious(this);
    SDL_DestroyWindow(m_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL's D-Bus connection (screen saver, input methods) closes only here.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
    sdlVideoUp = false;
}

size_t DesktopWindow::desktopWakes() const { return m_waiter ? m_waiter->reports() : 0; }

Point DesktopWindow::toPoints(int x, int y) const { return Point{x / scale(), y / scale()}; }

void DesktopWindow::pumpEvents()
{
    SDL_Event event;
    while (!m_closed && SDL_PollEvent(&event)) {
        ++m_eventsHandled;
        handle(event);
    }
}

void DesktopWindow::handle(const SDL_Event& event)
{
    auto& loop = platform::MainLoop::main();
    switch (event.type) {
    case SDL_QUIT:
        m_closed = true;
        if (m_onClose)
            m_onClose();
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            handle(quit);
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Another window has the user: as a phone's app under a call.
            auto& app = UIApplication::sharedApplication();
            if (app.applicationState() == ApplicationState::Active)
                app.resignActive();
        } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
            auto& app = UIApplication::sharedApplication();
            if (app.applicationState() == ApplicationState::Background)
                app.enterForeground();
            if (app.applicationState() != ApplicationState::Active)
                app.becomeActive();
        } else if (event.window.event == SDL_WINDOWEVENT_MINIMIZED) {
            auto& app = UIApplication::sharedApplication();
            if (app.applicationState() != ApplicationState::Background)
                app.enterBackground();
        } else if (event.window.event == SDL_WINDOWEVENT_RESTORED) {
            auto& app = UIApplication::sharedApplication();
            if (app.applicationState() == ApplicationState::Background) {
                app.enterForeground();
                if (SDL_GetWindowFlags(m_window) & SDL_WINDOW_INPUT_FOCUS)
                    app.becomeActive();
            }
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                   event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            m_exposed = m_exposed || event.window.event == SDL_WINDOWEVENT_EXPOSED;
            m_wholeFramePending = true;
            m_canvas.invalidate();
            frameWanted();
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT) {
            const Point p = toPoints(event.button.x, event.button.y);
            if (UIWindow* window = windowUnder(p)) {
                const Rect f = window->frame();
                m_touchWindowOrigin = f.origin;
                // A touch still down (its release went outside) ends first.
                if (auto earlier = std::move(m_touch))
                    earlier->end(Point{p.x - f.x(), p.y - f.y()});
                m_touch = std::make_unique<UITouchSequence>(*window, Point{p.x - f.x(), p.y - f.y()});
            }
        }
        break;
    case SDL_MOUSEMOTION:
        if ((event.motion.state & SDL_BUTTON_LMASK) && m_touch) {
            const Point p = toPoints(event.motion.x, event.motion.y);
            m_touch->move(Point{p.x - m_touchWindowOrigin.x, p.y - m_touchWindowOrigin.y});
        }
        break;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button == SDL_BUTTON_LEFT && m_touch) {
            const Point p = toPoints(event.button.x, event.button.y);
            // Taken out first, so whatever the lift runs may start a new touch.
            auto touch = std::move(m_touch);
            touch->end(Point{p.x - m_touchWindowOrigin.x, p.y - m_touchWindowOrigin.y});
        }
        break;
    case SDL_MOUSEWHEEL: {
        if (m_touch)
            break;
        const double flip = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
        // Wheel up shows what is above: the finger moves down.
        m_wheel.x -= event.wheel.preciseX * kWheelNotch * flip;
        m_wheel.y += event.wheel.preciseY * kWheelNotch * flip;
        if (std::abs(m_wheel.x) < kWheelMinimumPan && std::abs(m_wheel.y) < kWheelMinimumPan)
            break;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        const Point p = toPoints(mx, my);
        if (UIWindow* window = windowUnder(p)) {
            const Rect f = window->frame();
            const Point from{p.x - f.x(), p.y - f.y()};
            // A wheel moves the content by its notches and no further: the
            // drag rests before it lifts, or moves a few milliseconds apart
            // on a busy machine would read as a fling.
            const Point to{from.x + m_wheel.x, from.y + m_wheel.y};
            UITouchSequence touch(*window, from);
            constexpr int kSteps = 4;
            for (int i = 1; i <= kSteps; ++i) {
                const double t = double(i) / kSteps;
                touch.move(Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
            }
            touch.rest();
            touch.end(to);
        }
        m_wheel = Point{};
        break;
    }
    case SDL_TEXTINPUT:
        UIEvents::typeText(event.text.text);
        break;
    case SDL_KEYDOWN:
        switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE:
            UIEvents::deleteBackward();
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            UIEvents::pressReturn();
            break;
        case SDLK_ESCAPE:
            UIEvents::pressBack();
            break;
        case SDLK_TAB:
            UIEvents::pressKey(event.key.keysym.mod & KMOD_SHIFT ? EditingKey::BackTab : EditingKey::Tab);
            break;
        default:
            if (auto key = editingKey(event.key.keysym.sym))
                UIEvents::pressKey(*key);
            break;
        }
        [[fallthrough]];
    case SDL_KEYUP:
    case SDL_TEXTEDITING:
        loop.cancelPrevious(this, kInputMethodKey);
        for (auto delay : kInputMethodLooks)
            loop.postDelayed(delay, m_scope.bind([this] { pumpEvents(); }), this, kInputMethodKey);
        break;
    default:
        break;
    }
}

void DesktopWindow::beforeWaiting()
{
    if (m_closed)
        return;
    noteQuietChanges();
    if (m_wanted) {
        if (sinceLastPresent() >= kRefresh)
            present();
        else
            scheduleFrame();
    }
    followInputMethod();
    // Drawing talks to the desktop, which may have read events meanwhile:
    // those are handled before the loop sleeps; else the waiter watches the
    // connection.
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
        platform::MainLoop::main().post(m_pump);
    else if (m_waiter)
        m_waiter->arm();
}

// What changes the picture without telling the change observer: a view
// changed off the main thread, the windows shown, an animation begun or
// ended. The windows are looked at once a turn, and the animations against
// the windows this frame shows.
void DesktopWindow::noteQuietChanges()
{
    const uint64_t offThread = UIView::offThreadChangeCount();
    if (offThread != m_offThreadChanges) {
        m_offThreadChanges = offThread;
        m_wanted = true;
    }
    std::vector<UIWindow*> shown = shownWindows();
    if (shown != m_shown) {
        m_shown = std::move(shown);
        m_wanted = true;
    }
    // An animation moves without any work on the loop: a frame shows where
    // it starts, the frame's end asks for its next step, and one more frame
    // once it is done shows the view at rest. One on a view nobody sees
    // wakes nothing.
    const size_t running = UIView::runningAnimationCount();
    const bool animating = running > 0 && !shownAnimatedViews().empty();
    if (animating != m_animating || (animating && running != m_runningAnimations))
        m_wanted = true;
    m_animating = animating;
    m_runningAnimations = running;
}

const std::vector<const UIView*>& DesktopWindow::shownAnimatedViews()
{
    // A view hidden or moved counts as a change of its window's branch; an
    // animation that ends without going leaves the running count.
    auto& registry = AnimationRegistry::shared();
    ShownAnimatedBasis& basis = m_shownAnimatedBasis;
    const size_t running = registry.runningCount();
    bool same = basis.found && basis.running == running && basis.generation == registry.generation() &&
                basis.windows.size() == m_shown.size();
    for (size_t i = 0; same && i < m_shown.size(); ++i)
        same = basis.windows[i] == std::pair(m_shown[i]->serial(), m_shown[i]->branchChangeCount());
    if (same)
        return m_shownAnimated;
    basis.found = true;
    basis.running = running;
    basis.generation = registry.generation();
    basis.windows.clear();
    for (const UIWindow* w : m_shown)
        basis.windows.emplace_back(w->serial(), w->branchChangeCount());
    std::vector<const UIView*>& out = m_shownAnimated;
    out.clear();
    for (const UIView* v : registry.animatedViews()) {
        const UIView* top = v;
        bool hidden = false;
        for (const UIView* a = v; a && !hidden; a = a->superview()) {
            hidden = a->isHidden();
            top = a;
        }
        if (!hidden && std::find(m_shown.begin(), m_shown.end(), top) != m_shown.end())
            out.push_back(v);
    }
    return out;
}

void DesktopWindow::scheduleAnimationStep()
{
    auto& loop = platform::MainLoop::main();
    loop.cancelPrevious(this, kStepKey);
    if (!m_animating)
        return;
    const double refresh = std::chrono::duration<double>(kRefresh).count();
    const double horizon = std::chrono::duration<double>(kStepHorizon).count();
    std::optional<double> next;
    for (const UIView* v : shownAnimatedViews())
        if (auto s = AnimationRegistry::shared().secondsToNextStep(v, scale(), kAnimationStep, refresh, horizon))
            next = std::min(next.value_or(*s), *s);
    if (!next)
        return;
    const auto wait = std::chrono::milliseconds(int64_t(std::ceil(*next * 1000)));
    loop.postDelayed(
        wait,
        m_scope.bind([this] {
            m_wanted = true;
            scheduleFrame();
        }),
        this, kStepKey);
}

std::chrono::milliseconds DesktopWindow::sinceLastPresent() const
{
    if (m_framesDrawn == 0)
        return kRefresh;
    return platform::MainLoop::main().now() - m_lastPresent;
}

void DesktopWindow::frameWanted()
{
    if (m_closed)
        return;
    m_wanted = true;
    scheduleFrame();
}

void DesktopWindow::scheduleFrame()
{
    if (m_frameDue || m_closed)
        return;
    m_frameDue = true;
    const auto wait = std::max(std::chrono::milliseconds(0), kRefresh - sinceLastPresent());
    platform::MainLoop::main().postDelayed(wait, m_scope.bind([this] { presentIfDue(); }), this, kFrameKey);
}

void DesktopWindow::presentIfDue()
{
    m_frameDue = false;
    if (m_closed)
        return;
    noteQuietChanges();
    if (!m_wanted)
        return;
    if (sinceLastPresent() < kRefresh)
        scheduleFrame();
    else
        present();
}

void DesktopWindow::present()
{
    drawAndSend();
    // What the drawing itself changed (a layout) is in this frame.
    m_lastPresent = platform::MainLoop::main().now();
    m_wanted = false;
    m_frameDue = false;
    platform::MainLoop::main().cancelPrevious(this, kFrameKey);
    scheduleAnimationStep();
}

void DesktopWindow::drawAndSend()
{
    const Size points = shownSize();
    if (points.width != m_canvas.points().width || points.height != m_canvas.points().height) {
        m_canvas.resize(points);
        SDL_SetWindowSize(m_window, m_canvas.pixelWidth(), m_canvas.pixelHeight());
    }
    ++m_framesDrawn;
    const auto areas = m_canvas.draw(m_shown);
    if (areas.empty())
        return;
    const bool whole = areas.size() == 1 && areas[0] == DesktopCanvas::Area{0, 0, m_canvas.pixelWidth(),
                                                                             m_canvas.pixelHeight()};
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (!surface) {
        VLOG_WARN("desktop window: no surface to draw on: %s", SDL_GetError());
        m_canvas.invalidate();
        return;
    }
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    std::vector<SDL_Rect> rects;
    for (const auto& a : areas) {
        SDL_Rect r{a.x, a.y, std::min(a.width, surface->w - a.x), std::min(a.height, surface->h - a.y)};
        if (r.w <= 0 || r.h <= 0)
            continue;
        const uint8_t* from = m_canvas.pixels() + size_t(r.y) * m_canvas.stride() + size_t(r.x) * 4;
        auto* to = static_cast<uint8_t*>(surface->pixels) + size_t(r.y) * surface->pitch +
                   size_t(r.x) * surface->format->BytesPerPixel;
        SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_ARGB8888, from, m_canvas.stride(), surface->format->format, to,
                          surface->pitch);
        rects.push_back(r);
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (!rects.empty() && SDL_UpdateWindowSurfaceRects(m_window, rects.data(), int(rects.size())) == 0) {
        ++m_framesShown;
        m_wholeFramePending = m_wholeFramePending && !whole;
    }
}

std::string DesktopWindow::shownAgainstWholeDrawing()
{
    // The frame held is a step of an animation when one it shows moves at
    // any time from the look before its drawing to the look after: one may
    // end while a slow frame is drawn, which then shows it short of its end
    // and is followed by the frame at rest. Animations begin only by work on
    // the loop, so a frame with none in flight on either side shows the
    // views at rest.
    noteQuietChanges();
    const bool movingBefore = !shownAnimatedViews().empty();
    if (m_wanted)
        present();
    if (movingBefore || !shownAnimatedViews().empty())
        return "moving";
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (!surface)
        return std::string("no surface: ") + SDL_GetError();
    if (surface->w != m_canvas.pixelWidth() || surface->h != m_canvas.pixelHeight())
        return "the window is " + std::to_string(surface->w) + "x" + std::to_string(surface->h) + ", its frame " +
               std::to_string(m_canvas.pixelWidth()) + "x" + std::to_string(m_canvas.pixelHeight());
    // What the desktop was sent, in the canvas's own pixel format.
    const int stride = surface->w * 4;
    std::vector<uint8_t> shown(size_t(stride) * surface->h);
    if (SDL_MUSTLOCK(surface))
        SDL_LockSurface(surface);
    const int converted = SDL_ConvertPixels(surface->w, surface->h, surface->format->format, surface->pixels,
                                            surface->pitch, SDL_PIXELFORMAT_ARGB8888, shown.data(), stride);
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);
    if (converted != 0)
        return std::string("unreadable surface: ") + SDL_GetError();
    DesktopCanvas whole(m_canvas.points(), m_canvas.scale());
    whole.draw(m_shown);
    const FrameDifference difference = differenceFromWholeDrawing(shown.data(), stride, whole);
    if (difference.same)
        return "whole";
    const double s = m_canvas.scale();
    const DesktopCanvas::Area& at = difference.where;
    return "differs in (" + std::to_string(int(at.x / s)) + "," + std::to_string(int(at.y / s)) + "," +
           std::to_string(int(at.width / s)) + "," + std::to_string(int(at.height / s)) + "): " + difference.why;
}

void DesktopWindow::followInputMethod()
{
    // The input method's candidate window follows the field being typed in.
    UIView* responder = UIView::currentFirstResponder();
    if (!responder || !responder->window())
        return;
    const Rect r = responder->convertRectTo(responder->bounds(), nullptr);
    const Rect w = responder->window()->frame();
    SDL_Rect area{int((r.x() + w.x()) * scale()), int((r.y() + w.y()) * scale()), int(r.width() * scale()),
                  int(r.height() * scale())};
    if (area.x == m_inputArea.x && area.y == m_inputArea.y && area.w == m_inputArea.w && area.h == m_inputArea.h)
        return;
    m_inputArea = {area.x, area.y, area.w, area.h};
    SDL_SetTextInputRect(&area);
}

} // namespace ui
