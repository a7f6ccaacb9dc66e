// The older action sheet: a title over a column of buttons that rises from
// the bottom of the screen, in a window of its own at alert level. Buttons
// are numbered in the order the sheet was made with: the destructive button
// first, then the others, the cancel button last. A tap on one closes the
// sheet and tells the delegate. Whatever it is shown from (a view, a toolbar,
// a tab bar, a rectangle, a bar button item), a phone shows it the same way;
// the sheet remembers which so that callers can tell. Alive while shown.
// Main thread only.
#pragma once

#include "platform/ui/UIAlertPanel.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UIToolbar.h"
#include "platform/ui/UIWindow.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

class UIActionSheet;

class UIActionSheetDelegate {
public:
    UIActionSheetDelegate() = default;
    UIActionSheetDelegate(const UIActionSheetDelegate&) {}
    UIActionSheetDelegate& operator=(const UIActionSheetDelegate&) { return *this; }
    virtual ~UIActionSheetDelegate() = default;
    virtual void actionSheetClickedButtonAtIndex(UIActionSheet&, int64_t) {}

    // Expires when the delegate goes, so that code keeping it unretained
    // (beside the sheet's own pointer) can tell it is gone.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const char> m_lifetime = std::make_shared<const char>();
};

class UIActionSheet : public std::enable_shared_from_this<UIActionSheet> {
public:
    // How the sheet was last shown.
    enum class Anchor { None, View, Toolbar, TabBar, Rect, BarButtonItem };

    UIActionSheet(std::string title, UIActionSheetDelegate* delegate, std::string cancelButtonTitle,
                  std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);

    const std::string& title() const { return m_title; }
    int64_t tag() const { return m_tag; }
    void setTag(int64_t tag) { m_tag = tag; }
    UIActionSheetDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIActionSheetDelegate* d) { m_delegate = d; }
    const std::vector<std::string>& buttonTitles() const { return m_buttons; }
    int64_t numberOfButtons() const { return int64_t(m_buttons.size()); }
    // -1 when the sheet has no such button.
    int64_t cancelButtonIndex() const { return m_cancelIndex; }
    int64_t destructiveButtonIndex() const { return m_destructiveIndex; }

    void showInView(UIView& view);
    void showFromToolbar(UIToolbar& toolbar);
    void showFromTabBar(UITabBar& tabBar);
    void showFromRect(Rect rect, UIView& view, bool animated);
    void showFromBarButtonItem(UIBarButtonItem& item, bool animated);
    void dismissWithClickedButtonIndex(int64_t index, bool animated);

    bool isVisible() const { return m_window != nullptr; }
    UIWindow* window() const { return m_window.get(); }
    // The buttons on screen while shown, by index.
    const std::vector<std::shared_ptr<UIButton>>& buttons() const;
    Anchor anchor() const { return m_anchor; }
    // The view, toolbar or tab bar shown from (the rectangle's view).
    const UIView* anchorView() const { return m_anchorView; }
    Rect anchorRect() const { return m_anchorRect; }
    const UIBarButtonItem* anchorItem() const { return m_anchorItem; }

    // Sheets on screen, the newest last.
    static std::vector<std::shared_ptr<UIActionSheet>>& visibleSheets();

private:
    void show(Anchor anchor, const UIView* view);

    std::string m_title;
    UIActionSheetDelegate* m_delegate;
    std::vector<std::string> m_buttons;
    int64_t m_cancelIndex = -1;
    int64_t m_destructiveIndex = -1;
    int64_t m_tag = 0;
    std::shared_ptr<UIWindow> m_window;
    std::shared_ptr<UIAlertPanel> m_panel;
    Anchor m_anchor = Anchor::None;
    const UIView* m_anchorView = nullptr;
    Rect m_anchorRect;
    const UIBarButtonItem* m_anchorItem = nullptr;
};

} // namespace ui
