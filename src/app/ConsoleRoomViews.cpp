/*
 * Finds things on the key window by their visible text, so that the console can tell which
 * controls are showing and read the balance off the gift panel.
 */
#include "ConsoleRoomViews.h"

#include "ConsoleTouch.h"

#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIWindow.h"

#include <cctype>

namespace console {

ui::UIView* reachableText(const std::string& text)
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    return window ? ConsoleTouch::reachableView(*window, text) : nullptr;
}

void collectLabels(ui::UIView& view, std::vector<ui::UILabel*>& out)
{
    // A hidden view hides its whole subtree, so its children are skipped too.
    if (view.isHidden())
        return;
    if (auto* label = view.as<ui::UILabel>())
        out.push_back(label);
    for (const auto& child : view.subviews())
        collectLabels(*child, out);
}

bool giftPanelShown() { return reachableText(kGiveButton) != nullptr; }

std::string panelBalance()
{
    ui::UIView* recharge = reachableText(kRechargeButton);
    if (!recharge || !recharge->superview())
        return {};
    // The balance is the first visible label beside the recharge button that starts with a digit:
    // "1000" matches, "Balance 1000" does not.
    for (const auto& sibling : recharge->superview()->subviews())
        if (auto* label = sibling->as<ui::UILabel>();
            label && !label->isHidden() && !label->text().empty() && std::isdigit((unsigned char)label->text()[0]))
            return label->text();
    return {};
}

} // namespace console
