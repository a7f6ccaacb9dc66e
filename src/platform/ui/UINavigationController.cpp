/*
 * Keeps a stack of child screens whose last entry is the one shown, and keeps the view tree, the
 * bar and the appearance calls in step with it. A push or pop changes the stack first, then places
 * the view, refreshes the bar and runs a finishing step, at once or at the slide's end. Before the
 * view is loaded only the stack changes, and loadView later installs whatever is on top. The bar's
 * back item and the edge swipe both end in popViewController.
 */
#include "platform/ui/UINavigationController.h"

#include "platform/ui/UITabBarController.h"

namespace ui {

namespace {
// The swipe-back gesture: a left-edge pan that, when no delegate decides,
// begins only over a pushed screen.
class PopGestureRecognizer : public UIScreenEdgePanGestureRecognizer {
public:
    PopGestureRecognizer(UINavigationController& nav, Action action)
        : UIScreenEdgePanGestureRecognizer(std::move(action)), m_nav(nav)
    {
    }

protected:
    bool canBegin() override
    {
        // With a delegate set the stack size is not looked at here. A swipe over the root screen
        // then still ends harmlessly, as popViewController refuses to pop the last screen.
        return UIScreenEdgePanGestureRecognizer::canBegin() && (delegate() || m_nav.viewControllers().size() > 1);
    }

private:
    UINavigationController& m_nav;
};
} // namespace

UINavigationController::UINavigationController(std::shared_ptr<UIViewController> root)
{
    if (root) {
        addChildViewController(root);
        m_stack.push_back(std::move(root));
    }
}

void UINavigationController::loadView()
{
    auto v = make<UIView>(mainScreenBounds());
    v->setBackgroundColor(whiteColor());
    // Set before install() below, which asks for view() and needs it to exist by then.
    setView(v);
    m_bar = make<UINavigationBar>();
    m_bar->setFrame(Rect(0, 20, v->bounds().width(), UINavigationBar::kHeight));
    m_bar->setAutoresizingMask(FlexibleWidth);
    m_popGesture = std::make_shared<PopGestureRecognizer>(*this, [this](UIGestureRecognizer& g) {
        auto& pan = static_cast<UIPanGestureRecognizer&>(g);
        // The screen does not follow the finger: the pop is decided once, when the pan ends. On a
        // view 375 wide the finger must have moved more than 125 to the right.
        if (pan.state() == GestureState::Ended && pan.translationInView(nullptr).x > view().bounds().width() / 3)
            popViewController(true);
    });
    v->addGestureRecognizer(m_popGesture);
    for (auto& c : m_stack)
        (void)c;
    if (!m_stack.empty())
        install(*m_stack.back());
    // Added after the top screen's view, so the bar lies over it. From here on install() finds the
    // bar in the tree and puts screens below it.
    v->addSubview(m_bar);
    updateNavigationBar();
}

UINavigationBar& UINavigationController::navigationBar()
{
    // Loading the view creates the bar, so it must come before the dereference.
    viewPtr();
    return *m_bar;
}

UIPanGestureRecognizer& UINavigationController::interactivePopGestureRecognizer()
{
    viewPtr();
    return *m_popGesture;
}

// Gives the gesture's own answer outside a touch: a disabled gesture refuses, then a delegate
// decides alone, and only without one does the stack size count.
bool UINavigationController::swipeBackAllowed()
{
    auto& g = interactivePopGestureRecognizer();
    if (!g.isEnabled())
        return false;
    if (auto* d = g.delegate())
        return d->gestureRecognizerShouldBegin(g);
    return m_stack.size() > 1;
}

void UINavigationController::setNavigationBarHidden(bool hidden, bool)
{
    m_barHidden = hidden;
    if (m_bar)
        m_bar->setHidden(hidden);
    layoutChildren();
}

Rect UINavigationController::contentFrame() const
{
    // Keeps the view() call below from loading the view merely to measure it.
    if (!isViewLoaded())
        return mainScreenBounds();
    Rect b = const_cast<UINavigationController*>(this)->view().bounds();
    const UIViewController* top = topViewController();
    // The screen starts under the bar when the bar is opaque or the top screen extends to no edge;
    // otherwise it fills the whole view and the bar covers its upper part. The answer depends on
    // the top of the stack, so the stack must be changed before this is asked.
    bool belowBar = !m_barHidden && m_bar && (!m_bar->isTranslucent() || (top && top->edgesForExtendedLayout() == 0));
    double y = belowBar ? 20 + UINavigationBar::kHeight : 0;
    return Rect(0, y, b.width(), b.height() - y);
}

void UINavigationController::install(UIViewController& c)
{
    UIView& root = view();
    UIView& v = c.view();
    v.setFrame(contentFrame());
    if (m_bar && m_bar->superview() == &root)
        root.insertSubviewBelow(c.viewPtr(), m_bar.get());
    else
        root.addSubview(c.viewPtr());
}

void UINavigationController::layoutChildren()
{
    if (!isViewLoaded())
        return;
    // A top screen whose view is not loaded is left alone, since install() gives it its frame
    // later. Animation is off so that a caller's animation block does not pick up the change.
    if (auto* top = topViewController(); top && top->isViewLoaded())
        UIView::performWithoutAnimation([&] { top->view().setFrame(contentFrame()); });
}

void UINavigationController::updateNavigationBar()
{
    if (!m_bar)
        return;
    UIViewController* top = topViewController();
    std::string backTitle;
    // The back item carries the title of the screen beneath the top one. With a single screen both
    // the title and the action stay empty.
    if (m_stack.size() > 1)
        backTitle = m_stack[m_stack.size() - 2]->navigationItem().title;
    std::function<void()> back;
    if (m_stack.size() > 1)
        back = [this] { popViewController(true); };
    m_bar->showItem(top ? &top->navigationItem() : nullptr, backTitle, back);
    if (auto* tab = tabBarController())
        tab->updateTabBarVisibility();
}

// Follows presentations before the stack, and goes on down through nested containers. An empty
// navigation that presents nothing answers with itself.
UIViewController* UINavigationController::visibleViewController()
{
    if (presentedViewController())
        return presentedViewController()->visibleViewController();
    UIViewController* top = topViewController();
    return top ? top->visibleViewController() : this;
}

void UINavigationController::viewWillAppear(bool animated)
{
    if (m_stack.empty())
        return;
    // Held: the screen may leave the stack from its own appearance call.
    const std::shared_ptr<UIViewController> top = m_stack.back();
    top->beginAppearance(true, animated);
}

void UINavigationController::viewDidAppear(bool animated)
{
    if (m_stack.empty())
        return;
    const std::shared_ptr<UIViewController> top = m_stack.back();
    top->endAppearance(true, animated);
}

void UINavigationController::viewWillDisappear(bool animated)
{
    if (m_stack.empty())
        return;
    const std::shared_ptr<UIViewController> top = m_stack.back();
    top->beginAppearance(false, animated);
}

void UINavigationController::viewDidDisappear(bool animated)
{
    if (m_stack.empty())
        return;
    const std::shared_ptr<UIViewController> top = m_stack.back();
    top->endAppearance(false, animated);
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated)
{
    UIKIT_ASSERT_MAIN();
    // A screen can stand in the stack only once; pushing null or one already there does nothing.
    if (!controller || std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end())
        return;
    std::shared_ptr<UIViewController> previous = m_stack.empty() ? nullptr : m_stack.back();
    addChildViewController(controller);
    m_stack.push_back(controller);
    if (!isViewLoaded())
        return;
    const bool onScreen = view().window() != nullptr;
    // A first screen, or a push while out of any window, has nothing to slide over and finishes at
    // once.
    animated = animated && previous && onScreen;
    if (previous && onScreen)
        previous->beginAppearance(false, animated);
    if (onScreen)
        controller->beginAppearance(true, animated);
    install(*controller);
    updateNavigationBar();
    // Holds both screens until the slide ends. The top is checked again because the new screen may
    // have been popped meanwhile, and then the previous one is showing and must stay in the tree.
    auto finish = [this, previous, controller, animated, onScreen](bool) {
        // The covered screen leaves the tree once the new one is in place.
        if (previous && previous->isViewLoaded() && topViewController() == controller.get()) {
            previous->view().removeFromSuperview();
            if (onScreen)
                previous->endAppearance(false, animated);
        }
        if (onScreen)
            controller->endAppearance(true, animated);
    };
    if (animated) {
        UIView& v = controller->view();
        Rect target = v.frame();
        // Places the view one width to the right without animating, so the slide has a start: a
        // target at x 0 and 320 wide begins at x 320.
        UIView::performWithoutAnimation([&] { v.setFrame(target.offsetBy(target.width(), 0)); });
        // The finishing step uses this navigation, so it is bound to m_scope.
        UIView::animate(kTransitionDuration, [&] { v.setFrame(target); }, m_scope.bind(finish));
    } else {
        finish(true);
    }
}

std::shared_ptr<UIViewController> UINavigationController::popViewController(bool animated)
{
    UIKIT_ASSERT_MAIN();
    // The root screen is never popped; the caller gets null instead.
    if (m_stack.size() < 2)
        return nullptr;
    std::shared_ptr<UIViewController> leaving = m_stack.back();
    m_stack.pop_back();
    // Gone from the first frame of its slide: its work stops with the user's
    // back, not at the slide's end.
    leaving->screenGone();
    std::shared_ptr<UIViewController> showing = m_stack.back();
    if (!isViewLoaded()) {
        leaving->removeFromParentViewController();
        return leaving;
    }
    const bool onScreen = view().window() != nullptr;
    animated = animated && onScreen;
    if (onScreen) {
        leaving->beginAppearance(false, animated);
        showing->beginAppearance(true, animated);
    }
    // The uncovered view may still be in the tree when its covering push has not finished; it is
    // then left where it is.
    if (showing->view().superview() != &view()) {
        UIView& root = view();
        showing->view().setFrame(contentFrame());
        // Goes directly beneath the leaving view, which can then slide away over it.
        if (leaving->isViewLoaded() && leaving->view().superview() == &root)
            root.insertSubviewBelow(showing->viewPtr(), &leaving->view());
        else
            install(*showing);
    }
    updateNavigationBar();
    // Touches only the two screens it holds and not the navigation, so unlike the push's step it
    // is not bound to m_scope.
    auto finish = [leaving, showing, animated, onScreen](bool) {
        if (leaving->isViewLoaded())
            leaving->view().removeFromSuperview();
        leaving->removeFromParentViewController();
        if (onScreen) {
            leaving->endAppearance(false, animated);
            showing->endAppearance(true, animated);
        }
    };
    if (animated && leaving->isViewLoaded()) {
        UIView& v = leaving->view();
        Rect f = v.frame();
        UIView::animate(kTransitionDuration, [&] { v.setFrame(f.offsetBy(f.width(), 0)); }, finish);
    } else {
        finish(true);
    }
    return leaving;
}

void UINavigationController::popToRootViewController(bool animated)
{
    if (m_stack.empty())
        return;
    popToViewController(m_stack.front().get(), animated);
}

void UINavigationController::popToViewController(const UIViewController* controller, bool animated)
{
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& c) { return c.get() == controller; });
    // Nothing happens for a screen outside the stack or one already on top.
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return;
    // The screens between go at once; the top one leaves as a pop does.
    while (m_stack.size() > size_t(it - m_stack.begin()) + 2) {
        // Takes out the screen just under the top until only the target and the top remain above
        // the target's predecessors. With A, B, C, D and target A, C goes, then B, and the final
        // pop removes D.
        auto middle = m_stack[m_stack.size() - 2];
        m_stack.erase(m_stack.end() - 2);
        if (middle->isViewLoaded())
            middle->view().removeFromSuperview();
        middle->removeFromParentViewController();
        // The erase may have invalidated the iterator, so the target is looked up again for the
        // loop's condition.
        it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& c) { return c.get() == controller; });
    }
    popViewController(animated);
}

// Replaces the whole stack at once, without a slide. The new list must hold no null, as each entry
// is dereferenced.
void UINavigationController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool)
{
    // A screen in both stacks stays (its work goes on); the others go.
    for (auto& c : m_stack) {
        // Views of staying screens are taken out too, because a different one may now be on top;
        // install() below puts back only the new top.
        if (c->isViewLoaded())
            c->view().removeFromSuperview();
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end())
            c->removeFromParentViewController();
    }
    m_stack.clear();
    for (auto& c : controllers) {
        // A screen kept from the old stack still has this parent and is not added a second time.
        if (c->parentViewController() != this)
            addChildViewController(c);
        m_stack.push_back(c);
    }
    if (isViewLoaded() && !m_stack.empty())
        install(*m_stack.back());
    updateNavigationBar();
}

} // namespace ui
