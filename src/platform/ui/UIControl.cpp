/*
 * Turns the phases of a touch into control events and runs the actions registered for them.
 * touchesBegan starts tracking on an enabled control, touchesMoved keeps the highlight in step
 * with the finger, and touchesEnded sends the closing event; touchesCancelled stops without one.
 * The state setters ask for both layout and drawing, so a subclass can change either by state.
 */
#include "platform/ui/UIControl.h"

#include "platform/ui/UIGestureRecognizer.h"

namespace ui {

void UIControl::addTarget(const void* target, Action action, unsigned events)
{
    // An empty action is dropped, since calling it would throw. Adding the same target twice keeps
    // two entries.
    if (action)
        m_actions.push_back(Entry{target, std::move(action), events});
}

void UIControl::removeTarget(const void* target, unsigned events)
{
    // A null target matches every entry. Only the given event bits are cleared, so an entry added
    // for two events lives on for the other.
    for (auto& e : m_actions)
        if (e.target == target || !target)
            e.events &= ~events;
    std::erase_if(m_actions, [](const Entry& e) { return e.events == 0; });
}

bool UIControl::hasActions(unsigned events) const
{
    for (const auto& e : m_actions)
        if (e.events & events)
            return true;
    return false;
}

void UIControl::sendActionsForControlEvents(unsigned events)
{
    auto keep = shared_from_this(); // an action may remove the control
    // Looping over a copy lets an action add or remove targets; an entry removed meanwhile still
    // runs this time.
    auto entries = m_actions;
    for (auto& e : entries)
        if (e.events & events)
            e.action(*this);
}

void UIControl::setEnabled(bool on)
{
    m_enabled = on;
    setNeedsLayout();
    setNeedsDisplay();
}

void UIControl::setSelected(bool on)
{
    m_selected = on;
    setNeedsLayout();
    setNeedsDisplay();
}

void UIControl::setHighlighted(bool on)
{
    m_highlighted = on;
    setNeedsLayout();
    setNeedsDisplay();
}

unsigned UIControl::state() const
{
    unsigned s = ControlStateNormal;
    if (m_highlighted)
        s |= ControlStateHighlighted;
    if (!m_enabled)
        s |= ControlStateDisabled;
    if (m_selected)
        s |= ControlStateSelected;
    return s;
}

UIView* UIControl::hitTest(Point p)
{
    UIView* hit = UIView::hitTest(p);
    // The title and image of a control are part of it, not targets of their own.
    if (hit && hit != this && !dynamic_cast<UIControl*>(hit) && hit->gestureRecognizers().empty())
        return this;
    return hit;
}

bool UIControl::gestureRecognizerShouldBegin(const UIGestureRecognizer& r) const
{
    // Only tap recognisers of other views are refused, and only when a touch-up-inside action
    // exists.
    return r.view() == this
        || !(dynamic_cast<const UITapGestureRecognizer*>(&r) && hasActions(ControlEventTouchUpInside));
}

void UIControl::touchesBegan(Point)
{
    if (!m_enabled)
        return;
    m_tracking = true;
    setHighlighted(true);
    sendActionsForControlEvents(ControlEventTouchDown);
}

void UIControl::touchesMoved(Point p)
{
    // The negative inset widens the bounds by 70 on each side: on a control 100 wide, x = 160
    // still highlights and 180 does not.
    if (m_tracking)
        setHighlighted(bounds().insetBy(-70, -70).contains(p));
}

void UIControl::touchesEnded(Point p)
{
    if (!m_tracking)
        return;
    // Cleared before the actions run, so they find the control no longer highlighted by the touch.
    m_tracking = false;
    setHighlighted(false);
    bool inside = bounds().insetBy(-70, -70).contains(p);
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside);
}

void UIControl::touchesCancelled()
{
    m_tracking = false;
    setHighlighted(false);
}

void UIControl::describe(std::string& out) const
{
    if (m_selected)
        out += " selected";
    if (!m_enabled)
        out += " disabled";
    if (m_highlighted)
        out += " highlighted";
}

} // namespace ui
