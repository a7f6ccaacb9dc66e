/*
 * Keeps a list of screens, an index into it and a tab bar in step. A tap runs from the bar's
 * button to tabBarDidSelectItem, which asks the delegate and goes on to setSelectedIndex; that
 * swaps the views between the appearance calls, and layoutChildren places the selected view under
 * the bar. refreshItems has to follow a change of the bar or the list, since the bar holds
 * pointers to the screens' own items.
 */
#include "platform/ui/UITabBarController.h"

#include "platform/ui/UINavigationController.h"

#include <algorithm>

namespace ui {

void UITabBarController::loadView()
{
    auto v = make<UIView>(mainScreenBounds());
    v->setBackgroundColor(whiteColor());
    setView(v);
    // The bar may be here already: tabBar() and setTabBar() both work before the view is loaded.
    if (!m_bar)
        m_bar = make<UITabBar>();
    m_bar->setFrame(Rect(0, v->bounds().height() - UITabBar::kHeight, v->bounds().width(), UITabBar::kHeight));
    m_bar->setDelegate(this);
    v->addSubview(m_bar);
    refreshItems();
    layoutChildren();
}

UITabBar& UITabBarController::tabBar()
{
    if (!m_bar)
        m_bar = make<UITabBar>();
    return *m_bar;
}

void UITabBarController::setTabBar(std::shared_ptr<UITabBar> bar)
{
    if (!bar)
        return;
    std::shared_ptr<UITabBar> old = m_bar;
    m_bar = std::move(bar);
    m_bar->setDelegate(this);
    if (isViewLoaded()) {
        Rect b = view().bounds();
        m_bar->setFrame(Rect(0, b.height() - UITabBar::kHeight, b.width(), UITabBar::kHeight));
        if (old)
            old->removeFromSuperview();
        view().addSubview(m_bar);
    }
    refreshItems();
    updateTabBarVisibility();
}

void UITabBarController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers)
{
    // A screen in both lists stays (its work goes on); the others go.
    for (auto& c : m_controllers) {
        // Views of screens that stay are taken out too; layoutChildren puts the selected one back.
        if (c->isViewLoaded())
            c->view().removeFromSuperview();
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end())
            c->removeFromParentViewController();
    }
    m_controllers = std::move(controllers);
    for (auto& c : m_controllers)
        if (c->parentViewController() != this)
            addChildViewController(c);
    // The first tab is selected again, even if the screen selected before is also in the new list.
    m_selected = 0;
    refreshItems();
    layoutChildren();
}

void UITabBarController::refreshItems()
{
    if (!m_bar)
        return;
    std::vector<UITabBarItem*> items;
    for (auto& c : m_controllers)
        items.push_back(&c->tabBarItem());
    m_bar->setItems(items);
    // With no screens the index 0 is out of range and no item is marked.
    if (m_selected < items.size())
        m_bar->setSelectedItem(items[m_selected]);
}

UIViewController* UITabBarController::selectedViewController() const
{
    return m_selected < m_controllers.size() ? m_controllers[m_selected].get() : nullptr;
}

UIViewController* UITabBarController::visibleViewController()
{
    if (presentedViewController())
        return presentedViewController()->visibleViewController();
    UIViewController* s = selectedViewController();
    return s ? s->visibleViewController() : this;
}

void UITabBarController::setSelectedIndex(size_t index)
{
    UIKIT_ASSERT_MAIN();
    if (index >= m_controllers.size())
        return;
    // Held: a screen's appearance call may change the tabs, select again or
    // take the whole tab bar out of the window.
    const std::shared_ptr<UIViewController> old = selectedPtr();
    const std::shared_ptr<UIViewController> next = m_controllers[index];
    // The index changes before the appearance calls, so code they run already sees the new
    // selection.
    m_selected = index;
    if (m_bar)
        m_bar->setSelectedItem(&next->tabBarItem());
    if (old == next) {
        layoutChildren();
        return;
    }
    // Only screens a user can see hear that they appear or disappear: the
    // old tab when its view is up in a window, the new one when the tab bar is.
    const bool onScreen = isViewLoaded() && view().window() != nullptr;
    const bool oldShown = onScreen && old && old->isViewLoaded() && old->view().superview() == &view();
    if (oldShown)
        old->beginAppearance(false, false);
    if (onScreen)
        next->beginAppearance(true, false);
    // Asked afresh rather than taken from oldShown: the view also has to go when the bar is in no
    // window, and the calls above may have moved it.
    if (old && old->isViewLoaded() && old->view().superview() == &view())
        old->view().removeFromSuperview();
    // A will-appear that selected another tab has laid that one out already.
    if (selectedViewController() == next.get())
        layoutChildren();
    // The flags from before the switch are used again, so every begin gets its matching end even
    // if a callback took the bar out of the window.
    if (oldShown)
        old->endAppearance(false, false);
    if (onScreen)
        next->endAppearance(true, false);
}

std::shared_ptr<UIViewController> UITabBarController::selectedPtr() const
{
    return m_selected < m_controllers.size() ? m_controllers[m_selected] : nullptr;
}

void UITabBarController::tabBarDidSelectItem(UITabBar&, UITabBarItem& item)
{
    for (size_t i = 0; i < m_controllers.size(); ++i) {
        if (&m_controllers[i]->tabBarItem() != &item)
            continue;
        // This copy keeps the screen alive if a callback replaces the tabs before
        // didSelectViewController is sent.
        auto c = m_controllers[i];
        if (m_delegate && !m_delegate->shouldSelectViewController(*this, *c)) {
            // The bar has marked the tapped item by now, so a refusal must mark the current
            // screen's item again.
            m_bar->setSelectedItem(&selectedViewController()->tabBarItem());
            return;
        }
        setSelectedIndex(i);
        if (m_delegate)
            m_delegate->didSelectViewController(*this, *c);
        return;
    }
}

void UITabBarController::updateTabBarVisibility()
{
    if (!m_bar)
        return;
    bool hide = false;
    if (auto* nav = dynamic_cast<UINavigationController*>(selectedViewController())) {
        const auto& stack = nav->viewControllers();
        // The root at index 0 is not asked, and one pushed screen is enough: with a root, a screen
        // that hides the bar and one above it that does not, the bar stays hidden.
        for (size_t i = 1; i < stack.size(); ++i)
            hide = hide || stack[i]->hidesBottomBarWhenPushed();
    }
    m_bar->setHidden(hide);
}

void UITabBarController::layoutChildren()
{
    if (!isViewLoaded())
        return;
    UIViewController* s = selectedViewController();
    if (!s)
        return;
    UIView& root = view();
    UIView& v = s->view();
    // The view takes the whole root area, so the bar lies over its lower edge. Switching inside an
    // animation block does not animate this frame.
    UIView::performWithoutAnimation([&] { v.setFrame(root.bounds()); });
    if (v.superview() != &root) {
        if (m_bar && m_bar->superview() == &root)
            root.insertSubviewBelow(s->viewPtr(), m_bar.get());
        else
            root.addSubview(s->viewPtr());
    }
    updateTabBarVisibility();
}

} // namespace ui
