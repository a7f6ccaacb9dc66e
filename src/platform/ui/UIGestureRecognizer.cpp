#include "platform/ui/UIGestureRecognizer.h"

#include "platform/ui/UIView.h"

#include <cmath>

namespace ui {

namespace {
constexpr double kSlop = 10;
double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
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

bool UIGestureRecognizer::begin()
{
    if (!m_enabled)
        return false;
    if (m_delegate && !m_delegate->gestureRecognizerShouldBegin(*this)) {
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
    m_start = p;
    m_moved = false;
}

void UITapGestureRecognizer::touchMoved(Point p)
{
    m_location = p;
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
    if (++m_count < m_taps)
        return;
    m_count = 0;
    if (begin())
        fire(GestureState::Recognized);
}

void UIPanGestureRecognizer::touchBegan(Point p)
{
    m_location = p;
    m_start = p;
    m_translation = {};
    m_began = false;
}

void UIPanGestureRecognizer::touchMoved(Point p)
{
    m_location = p;
    m_translation = Point{p.x - m_start.x, p.y - m_start.y};
    if (!m_began) {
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
    m_translation = Point{p.x - m_start.x, p.y - m_start.y};
    m_began = false;
    fire(GestureState::Ended);
}

} // namespace ui
