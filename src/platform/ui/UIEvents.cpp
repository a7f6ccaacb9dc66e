#include "platform/ui/UIEvents.h"

#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UITextInput.h"
#include "platform/ui/UIWindow.h"

#include <cmath>
#include <memory>
#include <vector>

namespace ui {

namespace {

// One finger's touch from down to up, delivered as the platform does: the
// recognisers of the hit view and its ancestors see it first; one that
// recognises cancels the view's own touch.
class TouchSequence {
public:
    TouchSequence(UIWindow& window, Point p) : m_window(window)
    {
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
                for (UIView* between = hit; between && between != v; between = between->superview())
                    allowed = allowed && between->gestureRecognizerShouldBegin(*r);
                if (allowed) {
                    r->reset();
                    m_recognizers.push_back(r);
                }
            }
        }
        for (auto& r : m_recognizers)
            r->touchBegan(p);
        m_hit->touchesBegan(m_hit->convertPointFrom(p, nullptr));
    }

    void move(Point p)
    {
        if (!m_hit)
            return;
        for (auto& r : m_recognizers)
            r->touchMoved(p);
        if (!m_cancelled && tookOver(false)) {
            m_cancelled = true;
            m_hit->touchesCancelled();
        }
        if (!m_cancelled)
            m_hit->touchesMoved(m_hit->convertPointFrom(p, nullptr));
    }

    UIView* end(Point p)
    {
        if (!m_hit)
            return nullptr;
        for (auto& r : m_recognizers)
            r->touchEnded(p);
        if (!m_cancelled && tookOver(true)) {
            m_cancelled = true;
            m_hit->touchesCancelled();
        }
        if (!m_cancelled)
            m_hit->touchesEnded(m_hit->convertPointFrom(p, nullptr));
        for (auto& r : m_recognizers)
            r->reset();
        return m_hit.get();
    }

private:
    bool tookOver(bool ended) const
    {
        for (auto& r : m_recognizers) {
            GestureState s = r->state();
            bool active = s == GestureState::Began || s == GestureState::Changed || (ended && s == GestureState::Ended);
            if (active && r->cancelsTouchesInView())
                return true;
        }
        return false;
    }

    UIWindow& m_window;
    std::shared_ptr<UIView> m_hit;
    std::vector<std::shared_ptr<UIGestureRecognizer>> m_recognizers;
    bool m_cancelled = false;
};

UITextInput* firstResponderInput() { return dynamic_cast<UITextInput*>(UIView::currentFirstResponder()); }

UIAlertController* presentedAlert(UIViewController* c)
{
    for (; c; c = c->presentedViewController())
        if (auto* alert = dynamic_cast<UIAlertController*>(c->presentedViewController()))
            return alert;
    return nullptr;
}

} // namespace

UIView* UIEvents::tap(UIWindow& window, Point p)
{
    UIKIT_ASSERT_MAIN();
    TouchSequence touch(window, p);
    return touch.end(p);
}

UIView* UIEvents::tapView(UIView& view)
{
    UIWindow* window = view.window();
    if (!window)
        return nullptr;
    Rect b = view.bounds();
    Point centre = view.convertPointTo(Point{b.midX(), b.midY()}, nullptr);
    return tap(*window, centre);
}

UIView* UIEvents::pan(UIWindow& window, Point from, Point to, int steps)
{
    UIKIT_ASSERT_MAIN();
    steps = std::max(1, steps);
    TouchSequence touch(window, from);
    for (int i = 1; i <= steps; ++i) {
        double t = double(i) / steps;
        touch.move(Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    return touch.end(to);
}

UIView* UIEvents::swipe(UIView& view, double dx)
{
    UIWindow* window = view.window();
    if (!window)
        return nullptr;
    Rect b = view.bounds();
    Point start = view.convertPointTo(Point{dx < 0 ? b.maxX() - 10 : b.x() + 10, b.midY()}, nullptr);
    return pan(*window, start, Point{start.x + dx, start.y});
}

bool UIEvents::typeText(const std::string& text)
{
    UITextInput* input = firstResponderInput();
    if (!input)
        return false;
    input->insertText(text);
    return true;
}

bool UIEvents::deleteBackward()
{
    UITextInput* input = firstResponderInput();
    if (!input)
        return false;
    input->deleteBackward();
    return true;
}

bool UIEvents::pressReturn()
{
    UITextInput* input = firstResponderInput();
    return input && input->pressReturn();
}

bool UIEvents::answerAlert(size_t buttonIndex)
{
    auto& alerts = UIAlertView::visibleAlerts();
    if (!alerts.empty()) {
        auto alert = alerts.back();
        if (buttonIndex >= alert->buttonTitles().size())
            return false;
        alert->dismissWithClickedButtonIndex(buttonIndex, true);
        return true;
    }
    auto windows = UIApplication::sharedApplication().windows();
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (UIAlertController* alert = presentedAlert((*it)->rootViewController().get())) {
            if (buttonIndex >= alert->actions().size())
                return false;
            alert->choose(buttonIndex);
            return true;
        }
    }
    return false;
}

} // namespace ui
