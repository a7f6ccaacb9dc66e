// A view that turns touches into actions by control event (touch up inside
// and the rest) and keeps the normal, highlighted, selected and disabled
// states. Actions are kept with the target they were added for, so a target
// can remove its own. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <functional>
#include <vector>

namespace ui {

class UIControl : public UIView {
public:
    using Action = std::function<void(UIControl&)>;
    using UIView::UIView;
    std::string className() const override { return "UIControl"; }

    void addTarget(const void* target, Action action, unsigned events);
    void removeTarget(const void* target, unsigned events);
    // Whether any action is registered for one of the events.
    bool hasActions(unsigned events) const;
    void sendActionsForControlEvents(unsigned events);

    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool on);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool on);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool on);
    unsigned state() const;

    HorizontalAlignment contentHorizontalAlignment() const { return m_hAlign; }
    void setContentHorizontalAlignment(HorizontalAlignment a) { m_hAlign = a; setNeedsLayout(); }
    VerticalAlignment contentVerticalAlignment() const { return m_vAlign; }
    void setContentVerticalAlignment(VerticalAlignment a) { m_vAlign = a; setNeedsLayout(); }

    void touchesBegan(Point p) override;
    void touchesMoved(Point p) override;
    void touchesEnded(Point p) override;
    void touchesCancelled() override;
    UIView* hitTest(Point p) override;
    // A control keeps its own taps from the tap recognisers of its ancestors.
    bool gestureRecognizerShouldBegin(const UIGestureRecognizer& r) const override;

    void describe(std::string& out) const override;

private:
    struct Entry {
        const void* target;
        Action action;
        unsigned events;
    };
    std::vector<Entry> m_actions;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_tracking = false;
    HorizontalAlignment m_hAlign = HorizontalAlignment::Center;
    VerticalAlignment m_vAlign = VerticalAlignment::Center;
};

} // namespace ui
