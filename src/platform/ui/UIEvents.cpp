#include "platform/ui/UIEvents.h"

#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UITextInput.h"
#include "platform/ui/UITouchSequence.h"
#include "platform/ui/UIWindow.h"

#include <cmath>
#include <memory>
#include <vector>

namespace ui {

namespace {

UITextInput* firstResponderInput() { return dynamic_cast<UITextInput*>(UIView::currentFirstResponder()); }

UIAlertController* presentedAlert(UIViewController* c)
{
    for (; c; c = c->presentedViewController())
        if (auto* alert = dynamic_cast<UIAlertController*>(c->presentedViewController()))
            return alert;
    return nullptr;
}

} // namespace

UIView* UIEvents::tap(UIWindow& window, Point p)
{
    UIKIT_ASSERT_MAIN();
    UITouchSequence touch(window, p);
    return touch.end(p);
}

UIView* UIEvents::tapView(UIView& view)
{
    UIWindow* window = view.window();
    if (!window)
        return nullptr;
    Rect b = view.bounds();
    Point centre = view.convertPointTo(Point{b.midX(), b.midY()}, nullptr);
    return tap(*window, centre);
}

UIView* UIEvents::pan(UIWindow& window, Point from, Point to, int steps, double seconds)
{
    UIKIT_ASSERT_MAIN();
    steps = std::max(1, steps);
    const auto stepTime = std::chrono::milliseconds(std::max<int64_t>(0, std::llround(seconds * 1000 / steps)));
    UITouchSequence touch(window, from);
    for (int i = 1; i <= steps; ++i) {
        if (stepTime.count() > 0)
            platform::MainLoop::main().advance(stepTime);
        double t = double(i) / steps;
        touch.move(Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    return touch.end(to);
}

UIView* UIEvents::swipe(UIView& view, double dx)
{
    UIWindow* window = view.window();
    if (!window)
        return nullptr;
    Rect b = view.bounds();
    Point start = view.convertPointTo(Point{dx < 0 ? b.maxX() - 10 : b.x() + 10, b.midY()}, nullptr);
    return pan(*window, start, Point{start.x + dx, start.y});
}

bool UIEvents::typeText(const std::string& text)
{
    UITextInput* input = firstResponderInput();
    if (!input)
        return false;
    input->insertText(text);
    return true;
}

bool UIEvents::deleteBackward()
{
    UITextInput* input = firstResponderInput();
    if (!input)
        return false;
    input->deleteBackward();
    return true;
}

bool UIEvents::pressReturn()
{
    UITextInput* input = firstResponderInput();
    return input && input->pressReturn();
}

bool UIEvents::answerAlert(size_t buttonIndex)
{
    auto& alerts = UIAlertView::visibleAlerts();
    if (!alerts.empty()) {
        auto alert = alerts.back();
        if (buttonIndex >= alert->buttonTitles().size())
            return false;
        alert->dismissWithClickedButtonIndex(buttonIndex, true);
        return true;
    }
    auto windows = UIApplication::sharedApplication().windows();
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

} // namespace ui
