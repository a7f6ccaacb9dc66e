/*
 * Turns calls for taps, drags, keys, alert answers and back into input on the live view tree. The
 * touch calls end in a UITouchSequence: tapView and swipe only work out window points and hand
 * them to tap and pan. Typing and the editing keys look up the first responder anew on each call,
 * so a field must hold the focus beforehand. Tab, alerts and back search the windows and
 * controllers for their target instead. Each input call opens with a Step, whose shared nesting
 * count makes the observer hear only the outermost one.
 */
#include "platform/ui/UIEvents.h"

#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIBackHandler.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UITextInput.h"
#include "platform/ui/UITouchSequence.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ui {

namespace {

// Built on first use and handed out by reference, so setStepObserver can replace it in place.
std::function<void(const char*)>& stepObserver()
{
    static std::function<void(const char*)> observer;
    return observer;
}

// Tells the observer once the outermost call of the driver has done its
// work, however it returns.
class Step {
public:
    explicit Step(const char* name) : m_name(name) { ++s_depth; }
    ~Step()
    {
        // A tapView counts to 1 and its inner tap to 2; the tap's end brings it back to 1 and
        // stays silent, and tapView's end reaches 0 and reports "tapView". The count drops before
        // the observer runs, so a driver call made by the observer is a new outermost step and is
        // reported too.
        if (--s_depth == 0 && stepObserver())
            stepObserver()(m_name);
    }
    // A copy would lower the count a second time without having raised it.
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

private:
    static inline int s_depth = 0;
    // Kept as a bare pointer, so the name must outlive the step; the callers pass string literals.
    const char* m_name;
};

UITextInput* firstResponderInput() { return dynamic_cast<UITextInput*>(UIView::currentFirstResponder()); }

// Climbs the chain of presentations from c and answers the first alert found above it. c itself is
// not tested, and a null c (a window with no root controller) gives nullptr.
UIAlertController* presentedAlert(UIViewController* c)
{
    for (; c; c = c->presentedViewController())
        if (auto* alert = dynamic_cast<UIAlertController*>(c->presentedViewController()))
            return alert;
    return nullptr;
}

// The text inputs a Tab can reach: shown, taking touches, able to take the
// keyboard, and at least partly inside the window.
void collectInputs(UIView& view, const Rect& windowBounds, std::vector<UIView*>& out)
{
    // Returning here drops the whole subtree, so an input inside a hidden or disabled parent is
    // not reached either.
    if (view.isHidden() || view.alpha() <= 0.01 || !view.isUserInteractionEnabled())
        return;
    if (dynamic_cast<UITextInput*>(&view) && view.canBecomeFirstResponder()) {
        const Rect r = view.convertRectTo(view.bounds(), nullptr);
        if (!r.intersection(windowBounds).isEmpty())
            out.push_back(&view);
    }
    // Walks a copy of the list, which holds the subviews alive and stays valid if the view's own
    // list changes meanwhile.
    for (const auto& sub : std::vector<std::shared_ptr<UIView>>(view.subviews()))
        collectInputs(*sub, windowBounds, out);
}

// The part of the window Tab walks: the screen on top when the focus is in
// it (or nowhere), else the focus's whole window.
UIView* tabScope(UIView* focused)
{
    UIWindow* window = focused && focused->window() ? focused->window() : UIApplication::sharedApplication().keyWindow();
    if (!window)
        return nullptr;
    if (const auto& root = window->rootViewController()) {
        if (UIViewController* visible = root->visibleViewController(); visible && visible->isViewLoaded()) {
            UIView& screen = visible->view();
            // A focus outside the visible screen, such as one in a bar around it, falls through to
            // the whole window, so that Tab still finds it in the list.
            if (screen.isDescendantOf(window) && (!focused || focused->isDescendantOf(&screen)))
                return &screen;
        }
    }
    return window;
}

// Reading order: by rows from the top, left to right within a row.
void sortForReading(std::vector<UIView*>& inputs)
{
    std::stable_sort(inputs.begin(), inputs.end(), [](UIView* a, UIView* b) {
        const Rect ra = a->convertRectTo(a->bounds(), nullptr), rb = b->convertRectTo(b->bounds(), nullptr);
        if (std::abs(ra.y() - rb.y()) >= 1)
            return ra.y() < rb.y();
        return ra.x() < rb.x();
    });
}

bool focusNextInput(bool backwards)
{
    UIView* focused = UIView::currentFirstResponder();
    UIView* scope = tabScope(focused);
    if (!scope)
        return false;
    std::vector<UIView*> inputs;
    collectInputs(*scope, scope->window() ? scope->window()->bounds() : scope->bounds(), inputs);
    if (inputs.empty())
        return false;
    sortForReading(inputs);
    const auto at = std::find(inputs.begin(), inputs.end(), focused);
    const size_t n = inputs.size();
    // Steps back by adding n - 1, since the unsigned index cannot go below zero: with three
    // inputs, back from index 0 gives (0 + 2) % 3 = 2, the last.
    size_t next;
    if (at == inputs.end())
        next = backwards ? n - 1 : 0;
    else
        next = (size_t(at - inputs.begin()) + (backwards ? n - 1 : 1)) % n;
    // The only input already has the focus: the key counts as taken and the focus is left alone.
    if (inputs[next] == focused)
        return true;
    return inputs[next]->becomeFirstResponder();
}

} // namespace

UIView* UIEvents::tap(UIWindow& window, Point p)
{
    // Declared before the touch so that it is destroyed after it; the observer then runs once the
    // touch sequence is gone.
    Step step("tap");
    UIKIT_ASSERT_MAIN();
    UITouchSequence touch(window, p);
    return touch.end(p);
}

UIView* UIEvents::tapView(UIView& view)
{
    Step step("tapView");
    UIWindow* window = view.window();
    if (!window)
        return nullptr;
    Rect b = view.bounds();
    Point centre = view.convertPointTo(Point{b.midX(), b.midY()}, nullptr);
    return tap(*window, centre);
}

UIView* UIEvents::pan(UIWindow& window, Point from, Point to, int steps, double seconds)
{
    Step step("pan");
    UIKIT_ASSERT_MAIN();
    steps = std::max(1, steps);
    // Whole milliseconds per step: 0.25 seconds over 10 steps gives 25. A share that rounds to
    // zero, or a negative one, leaves the clock alone.
    const auto stepTime = std::chrono::milliseconds(std::max<int64_t>(0, std::llround(seconds * 1000 / steps)));
    UITouchSequence touch(window, from);
    for (int i = 1; i <= steps; ++i) {
        // Time passes before each move, so the moves are spread after the touch down.
        if (stepTime.count() > 0)
            platform::MainLoop::main().advance(stepTime);
        double t = double(i) / steps;
        touch.move(Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    return touch.end(to);
}

UIView* UIEvents::swipe(UIView& view, double dx)
{
    Step step("swipe");
    UIWindow* window = view.window();
    if (!window)
        return nullptr;
    Rect b = view.bounds();
    // Starts 10 points inside the edge the finger moves away from: in a view 320 wide at the
    // window's left edge, a dx of -200 runs from 310 to 110.
    Point start = view.convertPointTo(Point{dx < 0 ? b.maxX() - 10 : b.x() + 10, b.midY()}, nullptr);
    return pan(*window, start, Point{start.x + dx, start.y});
}

bool UIEvents::typeText(const std::string& text)
{
    Step step("typeText");
    UITextInput* input = firstResponderInput();
    if (!input)
        return false;
    input->insertText(text);
    return true;
}

bool UIEvents::deleteBackward()
{
    Step step("deleteBackward");
    UITextInput* input = firstResponderInput();
    if (!input)
        return false;
    input->deleteBackward();
    return true;
}

bool UIEvents::pressReturn()
{
    Step step("pressReturn");
    UITextInput* input = firstResponderInput();
    // False both when no input has the focus and when the input itself answers false.
    return input && input->pressReturn();
}

bool UIEvents::pressKey(EditingKey key)
{
    Step step("pressKey");
    UIKIT_ASSERT_MAIN();
    // Handled before the input is looked up, because Tab also works with nothing focused.
    if (key == EditingKey::Tab || key == EditingKey::BackTab)
        return focusNextInput(key == EditingKey::BackTab);
    UITextInput* input = firstResponderInput();
    if (!input)
        return false;
    using Move = UITextInput::CursorMove;
    // The answer is true once an input has the focus, whether or not the key changed anything in
    // it.
    switch (key) {
    case EditingKey::Left: input->moveCursor(Move::Left); break;
    case EditingKey::Right: input->moveCursor(Move::Right); break;
    case EditingKey::Up: input->moveCursor(Move::LineUp); break;
    case EditingKey::Down: input->moveCursor(Move::LineDown); break;
    case EditingKey::Home: input->moveCursor(Move::LineStart); break;
    case EditingKey::End: input->moveCursor(Move::LineEnd); break;
    case EditingKey::Delete: input->deleteForward(); break;
    default: break;
    }
    return true;
}

bool UIEvents::answerAlert(size_t buttonIndex)
{
    Step step("answerAlert");
    auto& alerts = UIAlertView::visibleAlerts();
    if (!alerts.empty()) {
        // Takes its own copy of the entry, as alerts refers to the live list, which a dismissal
        // may change.
        auto alert = alerts.back();
        // A bad index fails here; it is not tried on another alert.
        if (buttonIndex >= alert->buttonTitles().size())
            return false;
        alert->dismissWithClickedButtonIndex(buttonIndex, true);
        return true;
    }
    auto windows = UIApplication::sharedApplication().windows();
    // Goes from the last window to the first and stops at the first with an alert.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        if (UIAlertController* alert = presentedAlert((*it)->rootViewController().get())) {
            if (buttonIndex >= alert->actions().size())
                return false;
            alert->choose(buttonIndex);
            return true;
        }
    }
    return false;
}

bool UIBackHandler::offerTo(UIViewController* visible)
{
    // A null or non-handling screen gives a null cast and so false, which sends pressBack on to
    // its next choice.
    auto* handler = dynamic_cast<UIBackHandler*>(visible);
    return handler && handler->handleBack();
}

// What a phone's back button does: the visible screen's own way back, or the
// screen on top of a navigation stack goes back to the one under it, else a
// presented screen is dismissed.
void UIEvents::pressBack()
{
    Step step("pressBack");
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    if (!key || !key->rootViewController())
        return;
    UIViewController* visible = key->rootViewController()->visibleViewController();
    if (!visible || UIBackHandler::offerTo(visible))
        return;
    if (UINavigationController* nav = visible->navigationController(); nav && nav->viewControllers().size() > 1) {
        nav->popViewController(true);
        return;
    }
    // Reached with no stack or one screen on it. The navigation controller is asked first, so a
    // presented stack is dismissed as a whole.
    if (UIViewController* nav = visible->navigationController(); nav && nav->presentingViewController())
        nav->dismissViewController(true);
    else if (visible->presentingViewController())
        visible->dismissViewController(true);
}

void UIEvents::setStepObserver(std::function<void(const char* step)> observer)
{
    // A step reads the observer as it ends, so a change made during a step already applies to it.
    stepObserver() = std::move(observer);
}

} // namespace ui
