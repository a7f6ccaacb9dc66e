/*
 * Puts an alert on screen in a window made for it, and takes both down again on a tap or a call.
 * While shown, the alert is kept alive by the shared list of visible alerts, so it must already be
 * held by a shared_ptr when show() is called.
 */
#include "platform/ui/UIAlertView.h"

#include "platform/ui/UIApplication.h"

namespace ui {

UIAlertView::UIAlertView(std::string title, std::string message, UIAlertViewDelegate* delegate,
                         std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title)), m_message(std::move(message)), m_delegate(delegate)
{
    // With "No" as cancel and "Yes" as other, "Yes" has index 1; without a cancel title it has
    // index 0.
    if (!cancelButtonTitle.empty())
        m_buttons.push_back(std::move(cancelButtonTitle));
    for (auto& t : otherButtonTitles)
        m_buttons.push_back(std::move(t));
}

std::vector<std::shared_ptr<UIAlertView>>& UIAlertView::visibleAlerts()
{
    static std::vector<std::shared_ptr<UIAlertView>> alerts;
    return alerts;
}

void UIAlertView::show()
{
    UIKIT_ASSERT_MAIN();
    if (m_window)
        return;
    m_window = make<UIWindow>();
    m_window->setWindowLevel(UIWindowLevelAlert);
    std::weak_ptr<UIAlertView> weak = weak_from_this();
    auto panel = make<UIAlertPanel>(m_title, m_message, m_buttons, false, [weak](size_t i) {
        if (auto self = weak.lock())
            self->dismissWithClickedButtonIndex(i, true);
    });
    m_window->addSubview(panel);
    m_window->setHidden(false);
    UIApplication::sharedApplication().windowBecameVisible(m_window.get());
    if (auto self = weak.lock())
        visibleAlerts().push_back(self);
}

void UIAlertView::dismissWithClickedButtonIndex(size_t index, bool)
{
    UIKIT_ASSERT_MAIN();
    // Leaving the list below may drop the last other owner, and members are still read after that.
    auto keep = weak_from_this().lock();
    if (m_window) {
        // The application keeps bare pointers, so it must forget the window before the alert lets
        // go of it.
        UIApplication::sharedApplication().windowGone(m_window.get());
        m_window.reset();
    }
    std::erase_if(visibleAlerts(), [&](auto& a) { return a.get() == this; });
    // Told last, the delegate finds the alert already closed. An index past the buttons closes it
    // without a call.
    if (m_delegate && index < m_buttons.size())
        m_delegate->alertViewClickedButtonAtIndex(*this, index);
}

} // namespace ui
