// A screen: it owns a view (loaded on first use), its navigation and tab bar
// items, its child controllers, and presents other screens full-screen over
// itself. Navigation and tab bar controllers are controllers of controllers.
// Owned through shared pointers: by the window (root), a parent (children)
// or the presenter (presented). Main thread only.
//
// A screen's life owns its work: bind(fn) makes the callable a screen hands
// to asynchronous work it starts (a request's answer, a delayed call, a
// post, a queue's step). It runs fn only while the screen is owned (its
// weak self locked for the call, so fn never runs in a screen being
// destroyed and the callable never keeps it alive), while the screen has not
// gone, and while the session it was bound in runs. A screen goes, whatever
// the road, when it is popped or removed from its navigation, dismissed,
// removed from its parent, replaced as the window's root or as a tab's
// screen, and at its destructor; what it contains and presents goes with it.
// A screen shown again binds anew. Call the callables on the main thread.
// Not for a control's own target (a tap reaches only a screen on show: that
// is action(fn)) nor for work that must outlive the screen or the session
// (that is its owner's or public data's own scope).
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/SharedSelf.h"
#include "platform/ui/UINavigationItem.h"
#include "platform/ui/UITabBarItem.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class UINavigationController;
class UITabBarController;

class UIViewController : public SharedSelf<UIViewController> {
public:
    UIViewController() = default;
    virtual ~UIViewController();
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    virtual std::string className() const { return "UIViewController"; }

    // The view, loaded (loadView, then viewDidLoad) on first use.
    UIView& view();
    const UIViewPtr& viewPtr();
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(UIViewPtr view);

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}

    // Touches its view did not handle, in the view's coordinates (the
    // controller is the view's next responder); unhandled, they go on to
    // the view's superview.
    virtual void touchesBegan(Point p);
    virtual void touchesMoved(Point p);
    virtual void touchesEnded(Point p);
    virtual void touchesCancelled();

    const std::string& title() const { return m_title; }
    // Also the title of the navigation and tab bar items.
    virtual void setTitle(const std::string& title);
    UINavigationItem& navigationItem() { return m_navigationItem; }
    // A navigation controller shows its root screen's item.
    virtual UITabBarItem& tabBarItem() { return m_tabBarItem; }

    UIViewController* parentViewController() const { return m_parent; }
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    UINavigationController* navigationController() const;
    UITabBarController* tabBarController() const;

    // Full-screen presentation over the window. A controller presents one
    // controller at a time; a second request while one is up is ignored.
    void presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller (or its outermost parent) presents, or,
    // when it presents nothing, itself from its presenter.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    UIViewController* presentedViewController() const { return m_presented.get(); }
    UIViewController* presentingViewController() const;

    bool hidesBottomBarWhenPushed() const { return m_hidesBottomBar; }
    void setHidesBottomBarWhenPushed(bool h) { m_hidesBottomBar = h; }
    // 0: none (content starts below the bars), 15: all edges.
    unsigned edgesForExtendedLayout() const { return m_edges; }
    void setEdgesForExtendedLayout(unsigned edges) { m_edges = edges; }

    virtual int preferredStatusBarStyle() const { return 0; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual int preferredStatusBarUpdateAnimation() const { return 1; }
    virtual bool shouldAutorotate() const { return true; }

    // The controller a user sees for this one (itself, or the visible
    // screen of a container), following presented controllers.
    virtual UIViewController* visibleViewController();

    // Appearance calls, sent by containers and presentation.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool appearing, bool animated);

    // fn, made to run only while this screen is owned, on show or covered
    // (not gone), and in the session it was bound in (see above). What fn
    // answers is dropped.
    template <class Fn>
    auto bind(Fn fn)
    {
        // `this` stands while the scope lets the call through: the scope is
        // a member, invalidated before the screen's storage goes.
        return m_work.bind([this, fn = std::move(fn)](auto&&... args) mutable {
            UIKIT_ASSERT_MAIN();
            const auto self = weak_from_this().lock();
            if (!self)
                return;
            fn(std::forward<decltype(args)>(args)...);
        });
    }
    // fn, made for a target of the screen's own controls, gestures and the
    // observers it registers once, at its load: it
    // runs while the screen is owned (its weak self locked for the call) and
    // never keeps it alive. Neither the screen's going nor a session's end
    // stops it: its controls live as long as its views, and a screen shown
    // again, or one that stays through a login, keeps its buttons. Made once
    // the screen is owned (not in its constructor). Main thread.
    template <class Fn>
    auto action(Fn fn)
    {
        return [weak = weak_from_this(), this, fn = std::move(fn)](auto&&... args) mutable {
            if (const auto self = weak.lock())
                fn(std::forward<decltype(args)>(args)...);
        };
    }
    // The screen goes: what it bound, and what its children and presented
    // screens bound, never runs. The kit calls it on every road a screen
    // leaves by; a container that drops a screen some other way calls it too.
    void screenGone();

protected:
    // Containers lay their children's views out here.
    virtual void layoutChildren() {}
    friend class UIWindow;

private:
    UIViewController* outermost();
    void finishDismissal(std::function<void()> completion);

    UIViewPtr m_view;
    std::string m_title;
    UINavigationItem m_navigationItem;
    UITabBarItem m_tabBarItem;
    UIViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<UIViewController>> m_children;
    std::shared_ptr<UIViewController> m_presented;
    UIViewController* m_presenting = nullptr;
    bool m_hidesBottomBar = false;
    unsigned m_edges = 15;
    bool m_loading = false;
    // Last of the members: what a screen bound stops before anything else
    // of it goes.
    platform::CallbackScope m_work;
};

using UIViewControllerPtr = std::shared_ptr<UIViewController>;

} // namespace ui
