// A stack of screens under a navigation bar: push slides a screen in from
// the right, pop slides it out; the bar shows the top screen's item and a
// back item. A left-edge pan (the swipe-back gesture) pops, when its delegate
// lets it begin. Main thread only.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UINavigationBar.h"
#include "platform/ui/UIViewController.h"

namespace ui {

class UINavigationController : public UIViewController {
public:
    static constexpr double kTransitionDuration = 0.35;

    UINavigationController() = default;
    explicit UINavigationController(std::shared_ptr<UIViewController> root);
    std::string className() const override { return "UINavigationController"; }

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
    UIViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    UIViewController* visibleViewController() override;
    // The navigation's own appearance (a presentation, a window's root)
    // reaches the screen on top of its stack, as a container's must.
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    UITabBarItem& tabBarItem() override
    {
        return m_stack.empty() ? UIViewController::tabBarItem() : m_stack.front()->tabBarItem();
    }

    virtual void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    virtual std::shared_ptr<UIViewController> popViewController(bool animated);
    void popToRootViewController(bool animated);
    void popToViewController(const UIViewController* controller, bool animated);

    UINavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    UIPanGestureRecognizer& interactivePopGestureRecognizer();
    // Whether the swipe-back gesture may begin now (asks its delegate).
    bool swipeBackAllowed();
    // Refreshes the bar for the top screen (after its item changed).
    void updateNavigationBar();

    void loadView() override;

protected:
    void layoutChildren() override;

private:
    Rect contentFrame() const;
    void install(UIViewController& c);

    std::vector<std::shared_ptr<UIViewController>> m_stack;
    std::shared_ptr<UINavigationBar> m_bar;
    std::shared_ptr<UIPanGestureRecognizer> m_popGesture;
    bool m_barHidden = false;
    // A slide's end outlives a navigation taken away mid-slide: it runs only
    // while the navigation stands.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};

} // namespace ui
