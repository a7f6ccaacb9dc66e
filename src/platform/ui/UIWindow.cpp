/*
 * Swaps the root controller's view in and out of the window and passes key-window changes on to
 * the shared application, which is also the one asked who the key window is. A swap has a fixed
 * order: what the old root presents is ended and its view removed between beginAppearance and
 * endAppearance, then the new view is sized, inserted and laid out between the same pair. Setting
 * the root already in place does nothing.
 */
#include "platform/ui/UIWindow.h"

#include "platform/ui/UIApplication.h"
#include "platform/ui/UIViewController.h"

namespace ui {

UIWindow::UIWindow() : UIWindow(mainScreenBounds()) {}

UIWindow::UIWindow(Rect frame) : UIView(frame) {}

UIWindow::~UIWindow() { UIApplication::sharedApplication().windowGone(this); }

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller)
{
    UIKIT_ASSERT_MAIN();
    if (controller == m_root)
        return;
    if (m_root) {
        m_root->screenGone();
        // Whatever the old root presents leaves the window with it.
        m_root->finishDismissal({});
        if (m_root->isViewLoaded() && m_root->view().superview() == this) {
            m_root->beginAppearance(false, false);
            m_root->view().removeFromSuperview();
            m_root->endAppearance(false, false);
        }
    }
    m_root = std::move(controller);
    if (!m_root)
        return;
    UIView& v = m_root->view();
    v.setFrame(bounds());
    m_root->beginAppearance(true, false);
    // Index 0 puts the root's view beneath the subviews the window already has.
    insertSubview(m_root->viewPtr(), 0);
    m_root->layoutChildren();
    m_root->endAppearance(true, false);
}

void UIWindow::makeKeyAndVisible()
{
    setHidden(false);
    UIApplication::sharedApplication().windowBecameKey(this);
}

void UIWindow::makeKeyWindow() { UIApplication::sharedApplication().windowBecameKey(this); }

bool UIWindow::isKeyWindow() const { return UIApplication::sharedApplication().keyWindow() == this; }

UIViewController* UIWindow::topViewController() const
{
    return m_root ? m_root->visibleViewController() : nullptr;
}

} // namespace ui
