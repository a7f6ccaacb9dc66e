/*
 * Shows a column of buttons in an alert-level window of its own and reports the tapped index to
 * the delegate. Each showFrom method goes through show, which builds the window and panel and
 * lists the sheet in visibleSheets. A tap comes back through the panel's callback to
 * dismissWithClickedButtonIndex, which undoes all that before it calls the delegate.
 */
#include "platform/ui/UIActionSheet.h"

#include "platform/ui/UIApplication.h"

namespace ui {

UIActionSheet::UIActionSheet(std::string title, UIActionSheetDelegate* delegate, std::string cancelButtonTitle,
                             std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title)), m_delegate(delegate)
{
    // With a destructive title, two others and a cancel title the indexes are 0, 1 and 2, and 3.
    // An empty destructive or cancel title adds no button and leaves its index at -1.
    if (!destructiveButtonTitle.empty()) {
        m_destructiveIndex = int64_t(m_buttons.size());
        m_buttons.push_back(std::move(destructiveButtonTitle));
    }
    for (auto& t : otherButtonTitles)
        m_buttons.push_back(std::move(t));
    if (!cancelButtonTitle.empty()) {
        m_cancelIndex = int64_t(m_buttons.size());
        m_buttons.push_back(std::move(cancelButtonTitle));
    }
}

std::vector<std::shared_ptr<UIActionSheet>>& UIActionSheet::visibleSheets()
{
    static std::vector<std::shared_ptr<UIActionSheet>> sheets;
    return sheets;
}

const std::vector<std::shared_ptr<UIButton>>& UIActionSheet::buttons() const
{
    // An empty list that outlives the call, so a reference can be returned while no panel exists.
    static const std::vector<std::shared_ptr<UIButton>> none;
    return m_panel ? m_panel->buttons() : none;
}

void UIActionSheet::showInView(UIView& view)
{
    show(Anchor::View, &view);
}

void UIActionSheet::showFromToolbar(UIToolbar& toolbar)
{
    show(Anchor::Toolbar, &toolbar);
}

void UIActionSheet::showFromTabBar(UITabBar& tabBar)
{
    show(Anchor::TabBar, &tabBar);
}

void UIActionSheet::showFromRect(Rect rect, UIView& view, bool)
{
    show(Anchor::Rect, &view);
    // Stored after show, which clears the anchor fields.
    m_anchorRect = rect;
}

void UIActionSheet::showFromBarButtonItem(UIBarButtonItem& item, bool)
{
    show(Anchor::BarButtonItem, nullptr);
    m_anchorItem = &item;
}

void UIActionSheet::show(Anchor anchor, const UIView* view)
{
    UIKIT_ASSERT_MAIN();
    if (m_window)
        return;
    m_anchor = anchor;
    m_anchorView = view;
    m_anchorRect = Rect();
    m_anchorItem = nullptr;
    m_window = make<UIWindow>();
    m_window->setWindowLevel(UIWindowLevelAlert);
    // The sheet owns the panel and the panel keeps this callback, so a strong pointer here would
    // be a cycle.
    std::weak_ptr<UIActionSheet> weak = weak_from_this();
    m_panel = make<UIAlertPanel>(m_title, "", m_buttons, true, [weak](size_t i) {
        if (auto self = weak.lock())
            self->dismissWithClickedButtonIndex(int64_t(i), true);
    });
    m_window->addSubview(m_panel);
    m_window->setHidden(false);
    UIApplication::sharedApplication().windowBecameVisible(m_window.get());
    // This strong reference keeps the sheet alive while shown, even if the caller drops its own.
    if (auto self = weak.lock())
        visibleSheets().push_back(self);
}

void UIActionSheet::dismissWithClickedButtonIndex(int64_t index, bool)
{
    UIKIT_ASSERT_MAIN();
    // Erasing from visibleSheets may drop the last other reference; this one holds the sheet until
    // the delegate has returned.
    auto keep = weak_from_this().lock();
    if (m_window) {
        UIApplication::sharedApplication().windowGone(m_window.get());
        m_window.reset();
    }
    m_panel.reset();
    std::erase_if(visibleSheets(), [&](auto& s) { return s.get() == this; });
    // Told last, when the sheet is already down and can be shown again. An index out of range,
    // such as -1, closes the sheet without a call.
    if (m_delegate && index >= 0 && index < numberOfButtons())
        m_delegate->actionSheetClickedButtonAtIndex(*this, index);
}

} // namespace ui
