// The older alert: shown in a window of its own at alert level; a tap on a
// button (the cancel button is index 0 when there is one) tells the
// delegate and closes the alert. Alive while shown. Main thread only.
#pragma once

#include "platform/ui/UIAlertPanel.h"
#include "platform/ui/UIWindow.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

class UIAlertView;

class UIAlertViewDelegate {
public:
    UIAlertViewDelegate() = default;
    UIAlertViewDelegate(const UIAlertViewDelegate&) {}
    UIAlertViewDelegate& operator=(const UIAlertViewDelegate&) { return *this; }
    virtual ~UIAlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(UIAlertView&, size_t) {}

    // Expires when the delegate goes, so that code keeping it unretained
    // (beside the alert's own pointer) can tell it is gone.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const char> m_lifetime = std::make_shared<const char>();
};

class UIAlertView : public std::enable_shared_from_this<UIAlertView> {
public:
    UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate, std::string cancelButtonTitle,
                std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return m_title; }
    const std::string& message() const { return m_message; }
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }
    UIAlertViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIAlertViewDelegate* d) { m_delegate = d; }
    const std::vector<std::string>& buttonTitles() const { return m_buttons; }
    size_t cancelButtonIndex() const { return 0; }

    void show();
    void dismissWithClickedButtonIndex(size_t index, bool animated);
    bool isVisible() const { return m_window != nullptr; }
    UIWindow* window() const { return m_window.get(); }

    // Alerts on screen, the newest last.
    static std::vector<std::shared_ptr<UIAlertView>>& visibleAlerts();

private:
    std::string m_title;
    std::string m_message;
    UIAlertViewDelegate* m_delegate;
    std::vector<std::string> m_buttons;
    int64_t m_tag = 0;
    std::shared_ptr<UIWindow> m_window;
};

} // namespace ui
