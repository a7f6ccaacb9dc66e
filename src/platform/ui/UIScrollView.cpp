/*
 * Scrolling here means moving the origin of the view's bounds. A drag goes from panned through
 * rubberBand to moveTo, and the lift goes to endDrag, which leaves the content, places it at once
 * or starts a timed motion. Animated offset changes use the same timer, whose tick computes each
 * step from the clock and ends the motion. One motion runs at a time: startMotion stops the one
 * before it. Scrolls and ends are reported through tell, once the new offset is in place.
 */
#include "platform/ui/UIScrollView.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr int64_t kFrameMs = 16;
// The platform's normal deceleration: speed kept per millisecond.
constexpr double kDecelerationRate = 0.998;
// Slower than this a flick has ended (points per second).
constexpr double kStopSpeed = 10;
int64_t nowMs() { return platform::MainLoop::main().now().count(); }
double easeOut(double t) { return 1 - (1 - t) * (1 - t); }
} // namespace

UIScrollView::UIScrollView() { setUp(); }

UIScrollView::UIScrollView(Rect frame) : UIView(frame) { setUp(); }

UIScrollView::~UIScrollView() { stopMotion(); }

void UIScrollView::setUp()
{
    // The content can be larger than the view, so what is scrolled outside the bounds must not
    // show.
    setClipsToBounds(true);
    m_pan = make<UIPanGestureRecognizer>([this](UIGestureRecognizer& g) { panned(static_cast<UIPanGestureRecognizer&>(g)); });
    addGestureRecognizer(m_pan);
}

void UIScrollView::addScrollObserver(UIScrollViewDelegate* observer)
{
    // Null and duplicates are dropped here, so tell can call through the pointers unchecked and
    // reaches an observer once per event.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void UIScrollView::removeScrollObserver(UIScrollViewDelegate* observer) { std::erase(m_observers, observer); }

template <class Call> void UIScrollView::tell(Call call)
{
    if (m_delegate)
        call(*m_delegate);
    // The loop walks a copy but checks the live list before each call: an observer removed by an
    // earlier one in the same round is not called, and one added meanwhile waits for the next
    // event.
    auto observers = m_observers; // an observer may remove itself
    for (auto* o : observers)
        if (std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end())
            call(*o);
}

bool UIScrollView::scrollsHorizontally() const
{
    // Insets count as content: 290 points with 10 on each side in a view 310 wide just fits and
    // does not scroll. The always-bounce flag has no effect while bouncing is off.
    return m_contentSize.width + m_inset.left + m_inset.right > bounds().width()
        || (m_bounces && m_alwaysBounceHorizontal);
}

bool UIScrollView::scrollsVertically() const
{
    return m_contentSize.height + m_inset.top + m_inset.bottom > bounds().height()
        || (m_bounces && m_alwaysBounceVertical);
}

// Offsets run from minus the leading inset to the content's end. With 1000 points of content, a
// height of 400 and a top inset of 20, y stays in -20 to 600. Content of only 100 would give an
// upper end of -300, so the max lifts it to -20: std::clamp needs its bounds in order, and short
// content then rests at the top.
Point UIScrollView::clamp(Point p) const
{
    const Rect b = bounds();
    double maxX = std::max(-m_inset.left, m_contentSize.width + m_inset.right - b.width());
    double maxY = std::max(-m_inset.top, m_contentSize.height + m_inset.bottom - b.height());
    return Point{std::clamp(p.x, -m_inset.left, maxX), std::clamp(p.y, -m_inset.top, maxY)};
}

Point UIScrollView::rubberBand(Point p) const
{
    const Point c = clamp(p);
    if (!m_bounces)
        return c;
    // Past an end the content follows the finger at half its speed.
    return Point{c.x + (p.x - c.x) / 2, c.y + (p.y - c.y) / 2};
}

void UIScrollView::moveTo(Point offset)
{
    Rect b = bounds();
    // A move to the current offset is silent, so a finger held still, or a tick that changes
    // nothing, causes no scroll report.
    if (b.origin == offset)
        return;
    b.origin = offset;
    setBounds(b);
    didScroll();
    tell([&](UIScrollViewDelegate& d) { d.scrollViewDidScroll(*this); });
}

// The offset is taken as given, without clamping, and unlike moveTo it is reported even when it
// equals the current one. An animated call to the present offset starts no timer and reports the
// scroll and the animation's end before returning, so a caller waiting for the end still hears it.
void UIScrollView::setContentOffset(Point offset, bool animated)
{
    noteChange();
    stopMotion();
    if (animated && !(offset == contentOffset())) {
        startMotion(Motion::Animation, offset);
        return;
    }
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
    didScroll();
    tell([&](UIScrollViewDelegate& d) { d.scrollViewDidScroll(*this); });
    if (animated)
        tell([&](UIScrollViewDelegate& d) { d.scrollViewDidEndScrollingAnimation(*this); });
}

bool UIScrollView::gestureRecognizerShouldBegin(const UIGestureRecognizer& r) const
{
    if (&r != m_pan.get())
        return UIView::gestureRecognizerShouldBegin(r);
    if (!m_scrollEnabled)
        return false;
    // A drag along an axis the view cannot scroll belongs to someone else
    // (the page scroll view around a table, the swipe-back gesture).
    const Point t = m_pan->translationInView(nullptr);
    // The longer axis of the drag decides, and a tie counts as vertical. A drag of (12, 5) begins
    // only if the view scrolls horizontally.
    return std::abs(t.x) > std::abs(t.y) ? scrollsHorizontally() : scrollsVertically();
}

void UIScrollView::panned(UIPanGestureRecognizer& pan)
{
    const Point t = pan.translationInView(nullptr);
    switch (pan.state()) {
    case GestureState::Began:
        // A running motion must stop before the start offset is read, or its next tick would move
        // the content away from under the finger.
        stopMotion();
        m_offsetStart = contentOffset();
        m_dragging = true;
        tell([&](UIScrollViewDelegate& d) { d.scrollViewWillBeginDragging(*this); });
        [[fallthrough]];
    case GestureState::Changed: {
        // Each step starts from the offset at the drag's beginning and the whole translation, not
        // from the last position, so the halving past an end does not compound. From y 100, a
        // finger 30 points up gives 130.
        Point next = m_offsetStart;
        if (scrollsHorizontally())
            next.x -= t.x;
        if (scrollsVertically())
            next.y -= t.y;
        moveTo(rubberBand(next));
        break;
    }
    case GestureState::Ended: {
        Point v = pan.velocityInView(nullptr);
        // The offset moves against the finger, hence the signs. Speed along an axis that cannot
        // scroll is zeroed so that it does not count as a flick.
        endDrag(Point{scrollsHorizontally() ? -v.x : 0, scrollsVertically() ? -v.y : 0});
        break;
    }
    default:
        m_dragging = false;
        break;
    }
}

// The page is counted from where the drag began, so one drag turns at most one page. With pages
// 320 wide and a start at 320, an offset of 390 has moved 70, more than 64, and gives page 2 at
// 640. A move of 30 turns it only with a speed above 300 the same way. The clamp keeps the result
// within the content.
Point UIScrollView::pageFor(Point offset, Point velocity) const
{
    const Rect b = bounds();
    auto page = [](double offset, double start, double size, double speed) {
        if (size <= 0)
            return offset;
        double moved = offset - start;
        double base = std::round(start / size);
        // A drag of a fifth of a page, or a flick, turns it.
        if (moved > size / 5 || (moved > 0 && speed > 300))
            base += 1;
        else if (moved < -size / 5 || (moved < 0 && speed < -300))
            base -= 1;
        return base * size;
    };
    return clamp(Point{page(offset.x, m_offsetStart.x, b.width(), velocity.x),
                       page(offset.y, m_offsetStart.y, b.height(), velocity.y)});
}

void UIScrollView::endDrag(Point velocity)
{
    m_dragging = false;
    const bool moving = std::hypot(velocity.x, velocity.y) >= kStopSpeed * 5;
    const Point here = contentOffset();
    // Observers act on the lift first: a refresh control past its threshold
    // changes the inset the content springs back to.
    const bool outside = !(clamp(here) == here);
    const bool settles = m_paging || outside || moving;
    tell([&](UIScrollViewDelegate& d) { d.scrollViewDidEndDragging(*this, settles); });
    if (!settles)
        return;
    // The offset and the insets are read again here because the report above may have changed
    // them; the value of settles was already fixed before it.
    const Point target = m_paging ? pageFor(contentOffset(), velocity) : clamp(contentOffset());
    if (!moving) {
        // A finger lifted without speed: the content is put in place at once.
        moveTo(target);
        tell([&](UIScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*this); });
        return;
    }
    // Paging and a return from outside have a known end, so they ease to the target. A free flick
    // has none: its target goes unused and the velocity carries it.
    if (m_paging || !(target == contentOffset()))
        startMotion(Motion::Settle, target);
    else
        startMotion(Motion::Decelerate, target, velocity);
}

void UIScrollView::startMotion(Motion kind, Point target, Point velocity)
{
    stopMotion();
    m_motion = kind;
    m_from = contentOffset();
    m_to = target;
    m_velocity = velocity;
    m_motionStart = m_lastTick = nowMs();
    // Session-free: a scroll ends whoever is logged in, and the destructor
    // stops it on the main thread it ticks on.
    m_timer = platform::MainLoop::main().addTimer(std::chrono::milliseconds(kFrameMs),
                                                  platform::sessionFree([this] { tick(); }), true, this);
}

// Does nothing harmful when idle, since a zero handle means no timer. It reports no end, so an
// interrupted motion finishes silently. The destructor relies on it because the timer's callback
// uses this.
void UIScrollView::stopMotion()
{
    if (m_timer)
        platform::MainLoop::main().cancel(m_timer);
    m_timer = 0;
    m_motion = Motion::None;
}

void UIScrollView::tick()
{
    auto keep = weak_from_this().lock(); // a report may drop the last owner
    const int64_t now = nowMs();
    // Kept in a local because stopMotion resets m_motion before the choice of end report below.
    const Motion kind = m_motion;
    bool done = false;
    if (kind == Motion::Decelerate) {
        const double dt = double(now - m_lastTick);
        // The decay follows the time really elapsed, so a late tick slows the content by the right
        // amount. After 16 ms a speed of 1000 becomes about 968, a step of some 15.5 points.
        const double keepSpeed = std::pow(kDecelerationRate, dt);
        m_velocity = Point{m_velocity.x * keepSpeed, m_velocity.y * keepSpeed};
        Point next{contentOffset().x + m_velocity.x * dt / 1000, contentOffset().y + m_velocity.y * dt / 1000};
        Point inside = clamp(next);
        // Reaching an end of the content finishes the flick there, without overshoot.
        done = !(inside == next) || std::hypot(m_velocity.x, m_velocity.y) < kStopSpeed;
        moveTo(inside);
    } else {
        // Progress is measured from the motion's start, so late ticks do not lengthen it. At 150
        // of 300 ms t is 0.5 and the eased part 0.75; the last step uses m_to itself, free of
        // rounding.
        double t = double(now - m_motionStart) / (kAnimationDuration * 1000);
        t = std::clamp(t, 0.0, 1.0);
        const double e = easeOut(t);
        done = t >= 1;
        moveTo(done ? m_to : Point{m_from.x + (m_to.x - m_from.x) * e, m_from.y + (m_to.y - m_from.y) * e});
    }
    m_lastTick = now;
    if (!done)
        return;
    // Stopped before the report, so that a handler can start a new animated scroll without it
    // being cancelled here.
    stopMotion();
    if (kind == Motion::Animation)
        tell([&](UIScrollViewDelegate& d) { d.scrollViewDidEndScrollingAnimation(*this); });
    else
        tell([&](UIScrollViewDelegate& d) { d.scrollViewDidEndDecelerating(*this); });
}

void UIScrollView::describe(std::string& out) const
{
    Point o = contentOffset();
    if (o.x != 0 || o.y != 0)
        out += " offset=(" + std::to_string(std::lround(o.x)) + "," + std::to_string(std::lround(o.y)) + ")";
}

} // namespace ui
