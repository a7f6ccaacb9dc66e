/*
 * Runs the life of a screen controller: its lazily made view, its place among parent and child
 * controllers, its modal presentation and its share of the touch chain. Owning links (children,
 * presented) are shared pointers, while the links back (parent, presenting) are raw and must be
 * cleared whenever the owning side lets go. Presenting and dismissing first climb to the outermost
 * parent, so the modal links join whole controller trees and not single children. Appearance calls
 * bracket each transition, and work tied to a screen is invalidated through screenGone as soon as
 * it is dismissed or removed.
 */
#include "platform/ui/UIViewController.h"

#include "platform/Log.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace ui {

namespace {
constexpr double kPresentDuration = 0.3;
}

// The view, the children and the presented controller can outlive this one through other shared
// pointers, so their raw pointers back to it are cleared here.
UIViewController::~UIViewController()
{
    if (m_view)
        m_view->setViewController(nullptr);
    for (auto& child : m_children)
        child->m_parent = nullptr;
    if (m_presented)
        m_presented->m_presenting = nullptr;
}

UIView& UIViewController::view() { return *viewPtr(); }

const UIViewPtr& UIViewController::viewPtr()
{
    UIKIT_ASSERT_MAIN();
    // m_loading stops recursion: when loadView asks for the view again, it gets m_view as it
    // stands, still empty before setView.
    if (!m_view && !m_loading) {
        m_loading = true;
        loadView();
        // An override of loadView may set no view, and the callers dereference the result.
        if (!m_view)
            m_view = make<UIView>(mainScreenBounds());
        m_view->setViewController(this);
        m_loading = false;
        // Comes after m_view is set and the flag cleared, so viewDidLoad can use view() freely.
        viewDidLoad();
    }
    return m_view;
}

// The old view is unhooked before the new one is hooked, which also keeps the link right when both
// are the same view. After an empty view is set, the next viewPtr() loads again and repeats
// viewDidLoad.
void UIViewController::setView(UIViewPtr view)
{
    if (m_view)
        m_view->setViewController(nullptr);
    m_view = std::move(view);
    if (m_view)
        m_view->setViewController(this);
}

void UIViewController::loadView()
{
    auto v = make<UIView>(mainScreenBounds());
    v->setBackgroundColor(whiteColor());
    setView(v);
}

// Overwrites the titles of both bar items, even ones set separately before.
void UIViewController::setTitle(const std::string& title)
{
    m_title = title;
    m_navigationItem.title = title;
    m_tabBarItem.title = title;
}

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child)
{
    if (!child || child.get() == this)
        return;
    // A controller has one parent at a time. Adding a child again to the same parent moves it to
    // the end of the list.
    if (child->m_parent)
        child->removeFromParentViewController();
    m_children.push_back(child);
    child->m_parent = this;
}

void UIViewController::removeFromParentViewController()
{
    UIViewController* parent = m_parent;
    if (!parent)
        return;
    // The parent's list may hold the last reference; without this one the erase below could
    // destroy the object while its method still runs.
    auto keep = shared_from_this();
    screenGone();
    m_parent = nullptr;
    std::erase_if(parent->m_children, [&](auto& c) { return c.get() == this; });
}

UINavigationController* UIViewController::navigationController() const
{
    // The search starts at the parent, so a navigation controller finds only one that encloses it,
    // not itself.
    for (UIViewController* p = m_parent; p; p = p->m_parent)
        if (auto* nav = dynamic_cast<UINavigationController*>(p))
            return nav;
    return nullptr;
}

UITabBarController* UIViewController::tabBarController() const
{
    for (UIViewController* p = m_parent; p; p = p->m_parent)
        if (auto* tab = dynamic_cast<UITabBarController*>(p))
            return tab;
    return nullptr;
}

UIViewController* UIViewController::outermost()
{
    UIViewController* c = this;
    while (c->m_parent)
        c = c->m_parent;
    return c;
}

UIViewController* UIViewController::presentingViewController() const
{
    // Only the outermost controller of a presented tree is given m_presenting, so a child has to
    // climb to read it.
    const UIViewController* c = this;
    while (c->m_parent)
        c = c->m_parent;
    return c->m_presenting;
}

void UIViewController::beginAppearance(bool appearing, bool animated)
{
    // A screen that hears it will appear has its view to get ready.
    if (appearing) {
        viewPtr();
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
}

void UIViewController::endAppearance(bool appearing, bool animated)
{
    if (appearing)
        viewDidAppear(animated);
    else
        viewDidDisappear(animated);
}

void UIViewController::presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                                             std::function<void()> completion)
{
    UIKIT_ASSERT_MAIN();
    UIViewController* presenter = outermost();
    // One presenter holds one presented controller at a time. A refused call returns without
    // running completion.
    if (!controller || presenter->m_presented || controller->m_presenting || controller.get() == presenter) {
        VLOG_WARN("%s not presented: one is already up, or it is presented elsewhere",
                  controller ? controller->className().c_str() : "nothing");
        return;
    }
    UIWindow* window = presenter->isViewLoaded() ? presenter->view().window() : nullptr;
    if (!window) {
        VLOG_WARN("%s not presented: the presenter is in no window", controller->className().c_str());
        return;
    }
    // Linked before the view is loaded, so viewDidLoad and viewWillAppear can already ask who
    // presents them.
    presenter->m_presented = controller;
    controller->m_presenting = presenter;
    UIView& v = controller->view();
    Rect screen = window->bounds();
    controller->beginAppearance(true, animated);
    window->addSubview(controller->viewPtr());
    controller->layoutChildren();
    if (animated) {
        // Placed without animation, or a surrounding animation block would animate this jump too.
        // In a window 480 high the view starts at y 480 and slides up to 0.
        UIView::performWithoutAnimation([&] { v.setFrame(screen.offsetBy(0, screen.height())); });
        // The animation does not keep the controller alive; completion still runs if it has gone
        // by then.
        std::weak_ptr<UIViewController> weak = controller;
        UIView::animate(kPresentDuration, [&] { v.setFrame(screen); },
                        [weak, completion = std::move(completion)](bool) {
                            if (auto c = weak.lock())
                                c->endAppearance(true, true);
                            if (completion)
                                completion();
                        });
    } else {
        v.setFrame(screen);
        controller->endAppearance(true, false);
        // Run as the animated road runs it: the completion keeps the rule
        // its caller gave it.
        if (completion)
            platform::MainLoop::main().post(platform::sessionFree(std::move(completion)));
    }
}

void UIViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    UIKIT_ASSERT_MAIN();
    UIViewController* self = outermost();
    // With A presenting B and B presenting C, a call on A dismisses B (and C with it), while a
    // call on B or on C dismisses C.
    UIViewController* presenter = self->m_presented ? self : self->m_presenting;
    if (!presenter || !presenter->m_presented) {
        if (completion)
            platform::MainLoop::main().post(platform::sessionFree(std::move(completion)));
        return;
    }
    std::shared_ptr<UIViewController> presented = presenter->m_presented;
    // Done before the slide starts, so the screen's work does not carry on during the animation.
    presented->screenGone();
    // What the presented one presents goes with it.
    if (presented->m_presented)
        presented->finishDismissal({});
    presented->beginAppearance(false, animated);
    // The closure holds the presented controller, since clearing m_presented may drop the last
    // other reference before the final steps.
    auto done = [presented, presenterWeak = presenter->weak_from_this(), animated,
                 completion = std::move(completion)](bool) mutable {
        if (presented->isViewLoaded())
            presented->view().removeFromSuperview();
        presented->endAppearance(false, animated);
        auto presenterStrong = presenterWeak.lock();
        // The slot is cleared only if it still holds this controller, so another one put there
        // meanwhile stays.
        if (presented->m_presenting && presented->m_presenting->m_presented == presented)
            presented->m_presenting->m_presented.reset();
        presented->m_presenting = nullptr;
        if (completion)
            completion();
    };
    if (animated && presented->isViewLoaded()) {
        UIView& v = presented->view();
        Rect f = v.frame();
        UIView::animate(kPresentDuration, [&] { v.setFrame(f.offsetBy(0, f.height())); }, std::move(done));
    } else {
        // Without animation everything, completion included, runs before dismissViewController
        // returns.
        done(true);
    }
}

// Takes down what this controller presents, at once and without animation. The recursion goes
// first, so in a chain the topmost screen disappears before the one beneath it.
void UIViewController::finishDismissal(std::function<void()> completion)
{
    if (m_presented) {
        auto presented = m_presented;
        presented->screenGone();
        presented->finishDismissal({});
        presented->beginAppearance(false, false);
        if (presented->isViewLoaded())
            presented->view().removeFromSuperview();
        presented->endAppearance(false, false);
        presented->m_presenting = nullptr;
        m_presented.reset();
    }
    if (completion)
        completion();
}

// Reaches the whole branch: children, and whatever is presented on top, at any depth.
void UIViewController::screenGone()
{
    UIKIT_ASSERT_MAIN();
    m_work.invalidate();
    for (auto& child : m_children)
        child->screenGone();
    if (m_presented)
        m_presented->screenGone();
}

// Follows the presented chain to its end: if A presents B and B presents C, all three answer C.
UIViewController* UIViewController::visibleViewController()
{
    if (m_presented)
        return m_presented->visibleViewController();
    return this;
}

// Hands the touch to the view's superview, in that view's coordinates: for an untransformed view
// at (10, 20) in a superview with zero bounds origin, (5, 5) becomes (15, 25). The loaded check
// keeps a touch from creating the view.
void UIViewController::touchesBegan(Point p)
{
    if (UIView* up = isViewLoaded() ? view().superview() : nullptr)
        up->touchesBegan(view().convertPointTo(p, up));
}

void UIViewController::touchesMoved(Point p)
{
    if (UIView* up = isViewLoaded() ? view().superview() : nullptr)
        up->touchesMoved(view().convertPointTo(p, up));
}

void UIViewController::touchesEnded(Point p)
{
    if (UIView* up = isViewLoaded() ? view().superview() : nullptr)
        up->touchesEnded(view().convertPointTo(p, up));
}

void UIViewController::touchesCancelled()
{
    if (UIView* up = isViewLoaded() ? view().superview() : nullptr)
        up->touchesCancelled();
}

} // namespace ui
