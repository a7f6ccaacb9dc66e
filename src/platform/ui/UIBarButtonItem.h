// An item of a navigation bar: a custom view (the app's own buttons) or a
// title or picture the bar turns into a button. Main thread only.
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <string>

namespace ui {

class UIBarButtonItem {
public:
    explicit UIBarButtonItem(UIViewPtr customView) : m_customView(std::move(customView)) {}
    UIBarButtonItem(std::string title, std::function<void()> action)
        : m_title(std::move(title)), m_action(std::move(action))
    {
    }

    const UIViewPtr& customView() const { return m_customView; }
    const std::string& title() const { return m_title; }
    const std::function<void()>& action() const { return m_action; }
    double backgroundVerticalPositionAdjustment() const { return m_verticalAdjustment; }
    void setBackgroundVerticalPositionAdjustment(double v) { m_verticalAdjustment = v; }

private:
    UIViewPtr m_customView;
    std::string m_title;
    std::function<void()> m_action;
    double m_verticalAdjustment = 0;
};

} // namespace ui
