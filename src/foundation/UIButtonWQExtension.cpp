/*
 * Keeps a callable on the button itself and registers a small target that looks it up at tap time.
 */
#include "foundation/UIButtonWQExtension.h"

namespace WQExtension {

namespace {
const char kKey[] = "ButtonAction";
}

void setAction(ui::UIButton& button, std::function<void()> action)
{
    button.setAssociatedObject(kKey, std::move(action));
    // Registered once per button, so a replaced block never runs twice.
    button.removeTarget(kKey, ui::ControlEventTouchUpInside);
    button.addTarget(kKey, [](ui::UIControl& sender) { wqButtonAction(static_cast<ui::UIButton&>(sender)); },
                     ui::ControlEventTouchUpInside);
}

void wqButtonAction(ui::UIButton& button)
{
    const std::any* stored = button.associatedObject(kKey);
    if (!stored)
        return;
    // The pointer form of any_cast gives null on a type mismatch instead of throwing; an empty
    // function is skipped because calling it would throw.
    if (auto* block = std::any_cast<std::function<void()>>(stored); block && *block)
        (*block)();
}

} // namespace WQExtension
