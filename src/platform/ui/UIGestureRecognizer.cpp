/*
 * Turns the touch points fed to each recogniser into gesture states. The touch handlers update the
 * subclass's own measurements, and once its threshold is met they call begin(), the shared gate,
 * and then fire(), which stores the state and runs the actions. Pan and long press keep m_began so
 * that Changed and Ended follow only a Began that passed the gate. A refusal leaves the state at
 * Failed, and touchBegan does not clear it, so reset() has to run before that recogniser can begin
 * again.
 */
#include "platform/ui/UIGestureRecognizer.h"

#include "platform/ui/UIView.h"

#include <cmath>

namespace ui {

namespace {
constexpr double kSlop = 10;
constexpr int64_t kVelocityWindowMs = 100;
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
int64_t nowMs() { return platform::MainLoop::main().now().count(); }
} // namespace

UIGestureRecognizer::UIGestureRecognizer(Action action)
{
    if (action)
        m_actions.push_back(std::move(action));
}

Point UIGestureRecognizer::locationInView(const UIView* view) const
{
    return view ? view->convertPointFrom(m_location, nullptr) : m_location;
}

void UIGestureRecognizer::reset() { m_state = GestureState::Possible; }

void UIGestureRecognizer::fail() { m_state = GestureState::Failed; }

bool UIGestureRecognizer::recognizesSimultaneouslyWith(UIGestureRecognizer& other)
{
    // Each delegate is asked with its own recogniser as the first argument; one yes is enough, and
    // the second is not asked after it.
    return (m_delegate && m_delegate->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(*this, other))
        || (other.m_delegate
            && other.m_delegate->gestureRecognizerShouldRecognizeSimultaneouslyWithGestureRecognizer(other, *this));
}

bool UIGestureRecognizer::begin()
{
    // A recogniser that has already failed is refused here without asking the delegate again,
    // however many moves follow.
    if (!m_enabled || m_state == GestureState::Failed)
        return false;
    bool allowed = m_delegate ? m_delegate->gestureRecognizerShouldBegin(*this) : true;
    allowed = allowed && (!m_view || m_view->gestureRecognizerShouldBegin(*this)) && canBegin();
    if (!allowed) {
        m_state = GestureState::Failed;
        return false;
    }
    return true;
}

void UIGestureRecognizer::fire(GestureState state)
{
    m_state = state;
    auto actions = m_actions; // an action may add actions
    for (auto& action : actions)
        if (action)
            action(*this);
}

void UITapGestureRecognizer::touchBegan(Point p)
{
    m_location = p;
    // m_count is left alone here, since it runs across touches.
    m_start = p;
    m_moved = false;
}

void UITapGestureRecognizer::touchMoved(Point p)
{
    m_location = p;
    // Sticky: a finger that strays past the slop and comes back still does not count as a tap.
    if (distance(p, m_start) > kSlop)
        m_moved = true;
}

void UITapGestureRecognizer::touchEnded(Point p)
{
    m_location = p;
    if (m_moved || distance(p, m_start) > kSlop) {
        m_count = 0;
        return;
    }
    // With two taps required, the first lift makes m_count 1 and returns; the second makes it 2
    // and goes on to fire.
    if (++m_count < m_taps)
        return;
    m_count = 0;
    if (begin())
        fire(GestureState::Recognized);
}

void UIPanGestureRecognizer::sample(Point p)
{
    const int64_t now = nowMs();
    m_samples.push_back(Sample{now, p});
    // The sample just pushed has age 0 and so survives, which means the list is never empty after
    // this call.
    std::erase_if(m_samples, [&](const Sample& s) { return now - s.ms > kVelocityWindowMs; });
}

Point UIPanGestureRecognizer::velocityInView(const UIView*) const
{
    if (m_samples.size() < 2)
        return {};
    const Sample& a = m_samples.front();
    const Sample& b = m_samples.back();
    // Samples taken in the same millisecond would otherwise divide by zero.
    if (b.ms <= a.ms)
        return {};
    // An average from the oldest to the newest sample: 30 points in 50 ms is 30 / 0.05 = 600
    // points per second.
    const double seconds = double(b.ms - a.ms) / 1000;
    return Point{(b.p.x - a.p.x) / seconds, (b.p.y - a.p.y) / seconds};
}

void UIPanGestureRecognizer::touchRested()
{
    // Only the newest sample stays, so the velocity reads zero until another move adds a second
    // one.
    if (m_samples.size() > 1)
        m_samples.erase(m_samples.begin(), m_samples.end() - 1);
}

void UIPanGestureRecognizer::touchBegan(Point p)
{
    m_location = p;
    m_start = p;
    m_translation = {};
    m_began = false;
    m_samples.clear();
    sample(p);
}

void UIPanGestureRecognizer::touchMoved(Point p)
{
    m_location = p;
    m_translation = Point{p.x - m_start.x, p.y - m_start.y};
    sample(p);
    if (!m_began) {
        // Exactly 10 points is enough to begin. The translation is not rebased afterwards, so
        // Began already carries the distance covered.
        if (std::hypot(m_translation.x, m_translation.y) < kSlop)
            return;
        if (!begin())
            return;
        m_began = true;
        fire(GestureState::Began);
        return;
    }
    fire(GestureState::Changed);
}

void UIPanGestureRecognizer::touchEnded(Point p)
{
    m_location = p;
    if (!m_began)
        return;
    // The lift point counts in the translation but is not sampled, so the velocity seen at Ended
    // comes from earlier touches.
    m_translation = Point{p.x - m_start.x, p.y - m_start.y};
    m_began = false;
    fire(GestureState::Ended);
}

bool UIScreenEdgePanGestureRecognizer::canBegin()
{
    const Point start = view() ? view()->convertPointFrom(startLocation(), nullptr) : startLocation();
    const double left = view() ? view()->bounds().x() : 0;
    // begin() gets here only after the slop, so t is at least 10 points long. Starting 15 points
    // from the edge, t = (9, 5) is accepted, while (6, 9) is refused and fails the pan.
    const Point t = translationInView(nullptr);
    // A drag that starts inside the content, or goes up, down or leftwards,
    // belongs to the content (a table's scroll, a slider).
    return start.x - left <= kEdgeWidth && t.x > 0 && t.x > std::abs(t.y);
}

UILongPressGestureRecognizer::~UILongPressGestureRecognizer() { stopTimer(); }

void UILongPressGestureRecognizer::stopTimer()
{
    if (m_timer)
        platform::MainLoop::main().cancel(m_timer);
    m_timer = 0;
}

void UILongPressGestureRecognizer::reset()
{
    stopTimer();
    m_began = false;
    UIGestureRecognizer::reset();
}

void UILongPressGestureRecognizer::touchBegan(Point p)
{
    m_location = p;
    m_start = p;
    m_began = false;
    // An earlier timer has to go before its handle is overwritten, or it could no longer be
    // cancelled.
    stopTimer();
    // Session-free: a press is the kit's, and the destructor cancels it on
    // the main thread it fires on.
    m_timer = platform::MainLoop::main().postDelayed(
        std::chrono::milliseconds(std::llround(m_duration * 1000)), platform::sessionFree([this] {
            // The timer is spent, so its handle is forgotten before anything below can try to
            // cancel it.
            m_timer = 0;
            // fail() does not stop the timer, so a press that lost the touch to another recogniser
            // is caught here.
            if (state() != GestureState::Possible || !begin())
                return;
            m_began = true;
            fire(GestureState::Began);
        }));
}

void UILongPressGestureRecognizer::touchMoved(Point p)
{
    m_location = p;
    if (m_began) {
        fire(GestureState::Changed);
        return;
    }
    // The allowance applies only while waiting; once the press has begun, moves of any length
    // report Changed.
    if (distance(p, m_start) > m_movement) {
        stopTimer();
        fail();
    }
}

void UILongPressGestureRecognizer::touchEnded(Point p)
{
    m_location = p;
    stopTimer();
    if (!m_began)
        return;
    m_began = false;
    fire(GestureState::Ended);
}

} // namespace ui
