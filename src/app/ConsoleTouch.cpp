#include "ConsoleTouch.h"

#include "platform/ui/AnimationRegistry.h"
#include "platform/ui/AttributedLabel.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/TextContainer.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBackHandler.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIControl.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITabBar.h"
#include "platform/ui/UITabBarController.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <vector>

namespace ConsoleTouch {

namespace {

using ui::UIView;

Outcome refused(std::string reason) { return {false, std::move(reason)}; }

std::optional<int64_t> tagOf(const std::string& target)
{
    if (target.size() < 2 || target[0] != '#')
        return std::nullopt;
    int64_t tag = 0;
    auto [end, error] = std::from_chars(target.data() + 1, target.data() + target.size(), tag);
    if (error != std::errc() || end != target.data() + target.size() || tag == 0)
        return std::nullopt;
    return tag;
}

bool showsText(UIView& view, const std::string& text)
{
    // A button of a picture alone is named by its picture ("room_plus"), as
    // nothing else names it; one whose face is its background alone (a
    // user's head) by that picture.
    if (auto* button = view.as<ui::UIButton>()) {
        if (!button->currentTitle().empty())
            return button->currentTitle() == text;
        const auto image = button->currentImage() ? button->currentImage() : button->currentBackgroundImage();
        return image && image->name() == text;
    }
    if (auto* label = view.as<ui::UILabel>())
        return label->text() == text;
    if (auto* tab = view.as<ui::UITabBarButton>())
        return tab->item() && tab->item()->title == text;
    if (auto* field = view.as<ui::UITextField>())
        return field->text() == text || (field->text().empty() && field->placeholder() == text);
    if (auto* textView = view.as<ui::UITextView>())
        return textView->text() == text;
    if (auto* attributed = view.as<ui::AttributedLabel>())
        return attributed->textContainer() && attributed->textContainer()->attributedText().string() == text;
    return false;
}

bool isAncestor(const UIView* ancestor, const UIView* view)
{
    for (; view; view = view->superview())
        if (view == ancestor)
            return true;
    return false;
}

// The middle of the part of the view a finger can touch, in window
// coordinates: shown all the way up, inside every clipping ancestor and the
// window, and not under another view that would take the touch.
std::optional<ui::Point> touchPoint(ui::UIWindow& window, UIView& view)
{
    ui::Rect visible = view.convertRectTo(view.bounds(), nullptr);
    for (const UIView* v = &view; v; v = v->superview()) {
        if (v->isHidden() || v->alpha() <= 0.01)
            return std::nullopt;
        if (v != &view && v->clipsToBounds())
            visible = visible.intersection(v->convertRectTo(v->bounds(), nullptr));
    }
    visible = visible.intersection(window.convertRectTo(window.bounds(), nullptr));
    if (visible.isEmpty())
        return std::nullopt;
    const ui::Point centre{visible.midX(), visible.midY()};
    UIView* hit = window.hitTest(window.convertPointFrom(centre, nullptr));
    // A label's touch goes to the cell or button around it; a button's to
    // itself or a picture inside. Anything else is a view over it.
    if (!hit || !(isAncestor(&view, hit) || isAncestor(hit, &view)))
        return std::nullopt;
    // A panel still sliding in takes no touch: one on its button falls
    // through to whatever holds the panel (a room's overlay closes the panel
    // on such a tap), so the button is not yet within reach.
    for (const UIView* v = &view; v && v != hit; v = v->superview())
        if (ui::AnimationRegistry::shared().blocksTouches(v))
            return std::nullopt;
    return centre;
}

bool takesTaps(const UIView& view)
{
    // Pans (a navigation stack's swipe back) take no taps.
    for (const auto& recognizer : view.gestureRecognizers())
        if (dynamic_cast<const ui::UITapGestureRecognizer*>(recognizer.get()))
            return true;
    return false;
}

// Whether a touch on the view does something: a control, a view with a
// recogniser, a cell, or a view inside one of those.
bool answersTouch(ui::UIWindow& window, UIView& view)
{
    const auto point = touchPoint(window, view);
    if (!point)
        return false;
    for (UIView* v = window.hitTest(window.convertPointFrom(*point, nullptr)); v && v != &window; v = v->superview())
        if (v->as<ui::UIControl>() || takesTaps(*v) || v->as<ui::UITableViewCell>() || v->as<ui::UICollectionViewCell>())
            return true;
    return false;
}

UIView* firstReachable(ui::UIWindow& window, UIView& view, const std::function<bool(UIView&)>& wanted)
{
    if (view.isHidden() || view.alpha() <= 0.01)
        return nullptr;
    if (wanted(view) && touchPoint(window, view))
        return &view;
    for (const auto& child : view.subviews())
        if (UIView* hit = firstReachable(window, *child, wanted))
            return hit;
    return nullptr;
}

Outcome tapView(ui::UIWindow& window, UIView& view, const std::string& what)
{
    const auto point = touchPoint(window, view);
    if (!point)
        return refused(what + " is not on screen");
    // Named first: what the tap does may take the view away (a guide that a
    // tap dismisses).
    const std::string tapped = "tapped " + view.className() + " " + what;
    ui::UIEvents::tap(window, *point);
    return {true, tapped};
}

// The controller that the user sees on top of the root: the last one
// presented, or the root itself.
ui::UIViewController* topPresented(ui::UIWindow& window)
{
    ui::UIViewController* top = window.rootViewController().get();
    while (top && top->presentedViewController())
        top = top->presentedViewController();
    return top;
}

// The navigation stack the user is in, within controller (through the
// selected tab).
ui::UINavigationController* visibleNavigation(ui::UIViewController* controller)
{
    while (controller) {
        if (auto* nav = dynamic_cast<ui::UINavigationController*>(controller))
            return nav;
        auto* tabs = dynamic_cast<ui::UITabBarController*>(controller);
        controller = tabs ? tabs->selectedViewController() : nullptr;
    }
    return nullptr;
}

} // namespace

ui::UIWindow* keyWindow() { return ui::UIApplication::sharedApplication().keyWindow(); }

Outcome screen()
{
    ui::UIWindow* window = keyWindow();
    if (!window)
        return refused("no window is shown");
    return {true, ui::dumpTree(*window)};
}

UIView* reachableView(ui::UIWindow& window, const std::string& target)
{
    if (const auto tag = tagOf(target))
        return firstReachable(window, window, [tag = *tag](UIView& v) { return v.tag() == tag; });
    // A title shown twice (a screen's title over its own button) is meant as
    // the one a touch does something on.
    if (UIView* view = firstReachable(window, window, [&](UIView& v) {
            return showsText(v, target) && answersTouch(window, v);
        }))
        return view;
    return firstReachable(window, window, [&target](UIView& v) { return showsText(v, target); });
}

namespace {

UIView* firstShown(UIView& view, const std::function<bool(UIView&)>& wanted)
{
    if (view.isHidden() || view.alpha() <= 0.01)
        return nullptr;
    if (wanted(view))
        return &view;
    for (const auto& child : view.subviews())
        if (UIView* hit = firstShown(*child, wanted))
            return hit;
    return nullptr;
}

bool scrollsDown(const ui::UIScrollView& list)
{
    return list.contentSize().height > list.bounds().height();
}

} // namespace

bool scrollTowards(ui::UIWindow& window, const std::string& target, bool& upwards)
{
    UIView* shown = firstShown(window, [&target](UIView& v) { return showsText(v, target); });
    ui::UIScrollView* list = nullptr;
    for (UIView* v = shown ? shown->superview() : nullptr; v && !list; v = v->superview())
        if (auto* scroll = v->as<ui::UIScrollView>(); scroll && scrollsDown(*scroll))
            list = scroll;
    if (!list) {
        UIView* first = firstShown(window, [](UIView& v) {
            auto* scroll = v.as<ui::UIScrollView>();
            return scroll && scrollsDown(*scroll);
        });
        list = first ? first->as<ui::UIScrollView>() : nullptr;
    }
    if (!list)
        return false;
    const double page = list->bounds().height();
    const double step = page * 2 / 3;
    const double highest = -list->contentInset().top;
    const double lowest = std::max(0.0, list->contentSize().height + list->contentInset().bottom - page);
    const double now = list->contentOffset().y;
    auto moveTo = [&](double y) {
        y = std::clamp(y, highest, lowest);
        if (y == now)
            return false;
        list->setContentOffset(ui::Point{list->contentOffset().x, y});
        return true;
    };
    if (shown) {
        // The target's middle a third of the way down the list.
        const ui::Rect at = shown->convertRectTo(shown->bounds(), list);
        return moveTo(std::clamp(at.midY() - page / 3, now - step, now + step));
    }
    // A list keeps only the rows in sight: one out of sight may lie either
    // way. Down first, then up from the end, and down again from the top.
    if (moveTo(upwards ? now - step : now + step))
        return true;
    upwards = !upwards;
    return moveTo(upwards ? now - step : now + step);
}

Outcome tap(const std::string& target)
{
    ui::UIWindow* window = keyWindow();
    if (!window)
        return refused("no window is shown");
    if (target[0] == '#' && !tagOf(target))
        return refused("\"" + target + "\" is no tag (a tag is # and a whole number other than 0)");
    // An alert lies in a window of its own over the key window: a finger
    // meets its buttons first.
    for (ui::UIWindow* above : ui::UIApplication::sharedApplication().windows())
        if (above && above != window && !above->isHidden() && above->windowLevel() > window->windowLevel())
            if (UIView* view = reachableView(*above, target))
                return tapView(*above, *view, "\"" + target + "\"");
    UIView* view = reachableView(*window, target);
    if (!view)
        return refused("nothing shows \"" + target + "\" on screen");
    return tapView(*window, *view, "\"" + target + "\"");
}

UIView* reachableWhere(ui::UIWindow& window, const std::function<bool(UIView&)>& wanted)
{
    return firstReachable(window, window, wanted);
}

Outcome tapWhere(const std::function<bool(UIView&)>& wanted, const std::string& what)
{
    ui::UIWindow* window = keyWindow();
    if (!window)
        return refused("no window is shown");
    UIView* view = firstReachable(*window, *window, wanted);
    if (!view)
        return refused(what + " is not on screen");
    return tapView(*window, *view, what);
}

Outcome type(const std::string& text)
{
    if (!ui::UIEvents::typeText(text))
        return refused("nothing on screen takes typing (tap a text field first)");
    UIView* responder = UIView::currentFirstResponder();
    return {true, "typed into " + (responder ? responder->className() : std::string("the first responder"))};
}

bool typingIsSecret()
{
    auto* field = dynamic_cast<ui::UITextField*>(UIView::currentFirstResponder());
    return field && field->isSecureTextEntry();
}

Outcome back()
{
    ui::UIWindow* window = keyWindow();
    if (!window)
        return refused("no window is shown");
    ui::UIViewController* top = topPresented(*window);
    // The screen's own way back first, as the window's Escape takes it.
    if (ui::UIViewController* visible = top ? top->visibleViewController() : nullptr; ui::UIBackHandler::offerTo(visible))
        return {true, visible->className() + " went its own way back"};
    if (auto* nav = visibleNavigation(top); nav && nav->viewControllers().size() > 1) {
        const std::string name = nav->topViewController()->className();
        nav->popViewController(false);
        return {true, "closed " + name};
    }
    if (top && top != window->rootViewController().get() && top->presentingViewController()) {
        const std::string name = top->className();
        top->presentingViewController()->dismissViewController(false);
        return {true, "closed " + name};
    }
    return refused("there is no screen to go back from");
}

Outcome tab(const std::string& number)
{
    ui::UIWindow* window = keyWindow();
    if (!window)
        return refused("no window is shown");
    size_t index = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
    if (number.empty() || error != std::errc() || end != number.data() + number.size() || index == 0)
        return refused("\"" + number + "\" is no tab (tabs count from 1)");
    auto* bar = firstReachable(*window, *window, [](UIView& v) { return v.as<ui::UITabBar>() != nullptr; });
    if (!bar)
        return refused("no tab bar is on screen");
    std::vector<UIView*> buttons;
    for (const auto& sub : bar->subviews())
        if (sub->as<ui::UITabBarButton>() && !sub->isHidden())
            buttons.push_back(sub.get());
    std::stable_sort(buttons.begin(), buttons.end(),
                     [](UIView* a, UIView* b) { return a->frame().x() < b->frame().x(); });
    if (index > buttons.size())
        return refused("the tab bar has " + std::to_string(buttons.size()) + " tabs");
    auto* button = buttons[index - 1]->as<ui::UITabBarButton>();
    const std::string title = button->item() ? button->item()->title : std::string();
    return tapView(*window, *button, "tab " + number + (title.empty() ? "" : " \"" + title + "\""));
}

} // namespace ConsoleTouch
