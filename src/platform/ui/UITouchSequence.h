// One finger's touch from down to up, delivered as the platform does: the
// recognisers of the hit view and its ancestors see it first, and once one
// of them begins the others fail (unless a delegate lets them run together)
// and the view's own touches are cancelled. The event driver (UIEvents) and
// a desktop window's mouse make these; a test may hold one across clock
// advances (a long press). Main thread only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class UIGestureRecognizer;
class UIView;
class UIWindow;

class UITouchSequence {
public:
    // The touch goes down at p (window coordinates).
    UITouchSequence(UIWindow& window, Point p);
    UITouchSequence(const UITouchSequence&) = delete;
    UITouchSequence& operator=(const UITouchSequence&) = delete;

    void move(Point p);
    // The finger holds still before it lifts: a pan ends without speed, as a
    // drag that stopped does, whatever the clock did between the moves.
    void rest();
    // Lifts the touch; answers the view it went down on, or nullptr when
    // nothing took it.
    UIView* end(Point p);
    UIView* hitView() const { return m_hit.get(); }

private:
    // Hands one step of the touch to each recogniser still taking part.
    void feed(const std::function<void(UIGestureRecognizer&)>& step, bool ending);
    void settle(bool ended);
    bool tookOver(bool ended) const;

    struct Watcher {
        std::shared_ptr<UIGestureRecognizer> recognizer;
        bool live = true;
    };
    std::shared_ptr<UIView> m_hit;
    std::vector<Watcher> m_watchers;
    bool m_cancelled = false;
    bool m_ended = false;
};

} // namespace ui
