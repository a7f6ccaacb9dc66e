// The root of a view tree on the screen: it holds the root view controller's
// view, has a level (normal, status bar, alert) and can be the key window
// that takes typed text. Windows register with the application when made
// visible. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <memory>

namespace ui {

class UIViewController;

constexpr double UIWindowLevelNormal = 0;
constexpr double UIWindowLevelStatusBar = 1000;
constexpr double UIWindowLevelAlert = 2000;

class UIWindow : public UIView {
public:
    UIWindow();
    explicit UIWindow(Rect frame);
    ~UIWindow() override;
    std::string className() const override { return "UIWindow"; }

    double windowLevel() const { return m_level; }
    void setWindowLevel(double level) { m_level = level; }

    const std::shared_ptr<UIViewController>& rootViewController() const { return m_root; }
    // Puts the controller's view full-size into the window in place of the
    // previous root's (presented controllers of the previous root go too).
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;

    // The controller on top: the root, its presented chain, the visible
    // screen of navigation and tab bar controllers.
    UIViewController* topViewController() const;

private:
    double m_level = UIWindowLevelNormal;
    std::shared_ptr<UIViewController> m_root;
};

} // namespace ui
