// Screens side by side behind a tab bar: the selected screen's view fills
// the area above the bar; tapping a tab selects its screen. A switch tells
// the screen it leaves that it disappears and the one it shows that it
// appears. The bar hides while the selected navigation stack's top screen
// asks it to. The bar may
// be replaced by a subclass (the app's own tab bar). Main thread only.
#pragma once

#include "platform/ui/UITabBar.h"
#include "platform/ui/UIViewController.h"

namespace ui {

class UITabBarController;

class UITabBarControllerDelegate {
public:
    virtual ~UITabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(UITabBarController&, UIViewController&) { return true; }
    virtual void didSelectViewController(UITabBarController&, UIViewController&) {}
};

class UITabBarController : public UIViewController, public UITabBarDelegate {
public:
    std::string className() const override { return "UITabBarController"; }

    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return m_controllers; }
    size_t selectedIndex() const { return m_selected; }
    virtual void setSelectedIndex(size_t index);
    UIViewController* selectedViewController() const;
    UIViewController* visibleViewController() override;

    UITabBar& tabBar();
    // Puts another bar in place of the current one (the "tabBar" key path).
    void setTabBar(std::shared_ptr<UITabBar> bar);
    UITabBarControllerDelegate* delegate() const { return m_delegate; }
    void setDelegate(UITabBarControllerDelegate* d) { m_delegate = d; }

    void loadView() override;
    void tabBarDidSelectItem(UITabBar& bar, UITabBarItem& item) override;
    void updateTabBarVisibility();

protected:
    void layoutChildren() override;

private:
    void refreshItems();
    // The selected screen, held across its appearance calls.
    std::shared_ptr<UIViewController> selectedPtr() const;

    std::vector<std::shared_ptr<UIViewController>> m_controllers;
    size_t m_selected = 0;
    std::shared_ptr<UITabBar> m_bar;
    UITabBarControllerDelegate* m_delegate = nullptr;
};

} // namespace ui
