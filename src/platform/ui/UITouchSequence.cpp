/*
 * Routes one touch to the gesture recognisers of the hit view and its superviews, and to the hit
 * view itself. The constructor picks both once; later steps go through feed, which settles
 * conflicts between recognisers around each one's turn. Once an active recogniser cancels touches,
 * the view gets a single touchesCancelled and nothing after it. Without a hit, or after end,
 * further steps do nothing.
 */
#include "platform/ui/UITouchSequence.h"

#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIWindow.h"

namespace ui {

namespace {
bool isActive(GestureState s, bool ended)
{
    return s == GestureState::Began || s == GestureState::Changed || (ended && s == GestureState::Ended);
}
} // namespace

UITouchSequence::UITouchSequence(UIWindow& window, Point p)
{
    UIKIT_ASSERT_MAIN();
    // Pending layout runs first, so the hit test sees current frames.
    window.layoutIfNeeded();
    UIView* hit = window.hitTest(window.convertPointFrom(p, nullptr));
    if (!hit)
        return;
    m_hit = hit->shared_from_this();
    for (UIView* v = hit; v; v = v->superview()) {
        for (auto& r : v->gestureRecognizers()) {
            if (!r->isEnabled())
                continue;
            bool allowed = true;
            // Views from the hit one up to, but not including, v may refuse. A recogniser two
            // levels up needs a yes from both views below it.
            for (UIView* between = hit; between && between != v; between = between->superview())
                allowed = allowed && between->gestureRecognizerShouldBegin(*r);
            if (allowed) {
                r->reset();
                m_watchers.push_back(Watcher{r});
            }
        }
    }
    for (auto& w : m_watchers)
        w.recognizer->touchBegan(p);
    m_hit->touchesBegan(m_hit->convertPointFrom(p, nullptr));
}

void UITouchSequence::settle(bool ended)
{
    // A recogniser that has begun (a long press may begin between moves)
    // takes the touch from those still undecided.
    for (auto& w : m_watchers) {
        if (!w.live || !isActive(w.recognizer->state(), ended))
            continue;
        // Only undecided recognisers are failed; two that have both begun keep running.
        for (auto& other : m_watchers) {
            if (&other == &w || !other.live || other.recognizer->state() != GestureState::Possible)
                continue;
            if (!w.recognizer->recognizesSimultaneouslyWith(*other.recognizer)) {
                other.live = false;
                other.recognizer->fail();
            }
        }
    }
    for (auto& w : m_watchers)
        if (w.live && w.recognizer->state() == GestureState::Failed)
            w.live = false;
    if (!m_cancelled && tookOver(ended)) {
        m_cancelled = true;
        m_hit->touchesCancelled();
    }
}

void UITouchSequence::feed(const std::function<void(UIGestureRecognizer&)>& step, bool ending)
{
    // Catches one that began since the last step, so those it beats don't get this one.
    settle(false);
    for (auto& w : m_watchers) {
        if (!w.live)
            continue;
        step(*w.recognizer);
        // Settling after each turn lets the deepest view's recogniser win when two would begin on
        // the same move.
        settle(ending);
    }
}

void UITouchSequence::move(Point p)
{
    if (!m_hit || m_ended)
        return;
    feed([&](UIGestureRecognizer& r) { r.touchMoved(p); }, false);
    if (!m_cancelled)
        m_hit->touchesMoved(m_hit->convertPointFrom(p, nullptr));
}

void UITouchSequence::rest()
{
    if (!m_hit || m_ended)
        return;
    feed([](UIGestureRecognizer& r) { r.touchRested(); }, false);
}

UIView* UITouchSequence::end(Point p)
{
    if (!m_hit || m_ended)
        return m_hit.get();
    m_ended = true;
    feed([&](UIGestureRecognizer& r) { r.touchEnded(p); }, true);
    if (!m_cancelled)
        m_hit->touchesEnded(m_hit->convertPointFrom(p, nullptr));
    for (auto& w : m_watchers)
        w.recognizer->reset();
    return m_hit.get();
}

bool UITouchSequence::tookOver(bool ended) const
{
    for (auto& w : m_watchers)
        if (isActive(w.recognizer->state(), ended) && w.recognizer->cancelsTouchesInView())
            return true;
    return false;
}

} // namespace ui
