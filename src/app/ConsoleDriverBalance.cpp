// Where a person reads the balance and buys coins: in a room the gift
// panel's figure; elsewhere the recharge screen from the me page, whose
// packages the recharge command buys in the store and whose figure shows
// what the pay service credited.
#include "ConsoleDriver.h"

#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"
#include "ConsoleRoomViews.h"
#include "ConsoleTouch.h"

#include "platform/MainLoop.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

#include <cstdlib>

using console::giftPanelShown;
using console::kCloseWait;
using console::kGiftButton;
using console::panelBalance;

namespace {

// The figure a label beside the one reading `caption` shows: the recharge
// screen puts the balance under its "K点余额".
std::string figureBeside(const std::string& caption)
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    ui::UIView* label = window ? ConsoleTouch::reachableView(*window, caption) : nullptr;
    if (!label || !label->superview())
        return {};
    for (const auto& sibling : label->superview()->subviews())
        if (auto* text = dynamic_cast<ui::UILabel*>(sibling.get());
            text && sibling.get() != label && !text->text().empty()
            && text->text().find_first_not_of("0123456789") == std::string::npos)
            return text->text();
    return {};
}

constexpr const char* kBalanceCaption = "K点余额";
// A purchase ends when the recharge screen's progress indicator goes: the
// day's total, the store's payment, the pay service's verification and the
// balance asked again, each bounded by its request's own 60 s time-out. This
// only stops a console whose screen never ends it.
constexpr std::chrono::milliseconds kPurchaseWait{300000};

} // namespace

void ConsoleDriver::balanceOnScreen()
{
    if (m_roomOnScreen && shownRoomScreen()) {
        // In a room the gift panel shows what there is to give.
        if (!giftPanelShown()) {
            const auto opened = ConsoleTouch::tap(kGiftButton);
            if (!opened.ok) {
                console::event("error", "balance: " + opened.text);
                return done();
            }
        }
        pollUntil([] { return giftPanelShown(); }, kCloseWait, [this](bool) {
            const std::string shown = giftPanelShown() ? panelBalance() : "";
            const long long coins = std::atoll(shown.c_str());
            if (shown.empty() || shown.find_first_of("0123456789") != 0)
                console::event("error", "balance: the gift panel shows no balance");
            else
                console::event("balance", std::to_string(coins) + " coins (the gift panel)");
            done();
        });
        return;
    }
    // Elsewhere: the me page's recharge row, whose screen heads with the
    // balance, and back.
    openRechargeScreen("balance", [this] {
        pollUntil([] { return !figureBeside(kBalanceCaption).empty(); }, kCloseWait, [this](bool) {
            const std::string figure = figureBeside(kBalanceCaption);
            if (figure.empty())
                console::event("error", "balance: the recharge screen shows no balance");
            else
                console::event("balance", figure + " coins (the recharge screen)");
            ConsoleTouch::back();
            done();
        });
    });
}

void ConsoleDriver::openRechargeScreen(const std::string& command, std::function<void()> then)
{
    const auto tabbed = ConsoleTouch::tab("3");
    if (!tabbed.ok) {
        console::event("error", command + ": " + tabbed.text);
        return done();
    }
    pollUntil(
        [] {
            ui::UIWindow* window = ConsoleTouch::keyWindow();
            return window && ConsoleTouch::reachableView(*window, "充值");
        },
        kCloseWait,
        [this, command, then = std::move(then)](bool shown) {
            const auto tapped = shown ? ConsoleTouch::tap("充值") : ConsoleTouch::Outcome{false, "the me page shows no 充值"};
            if (!tapped.ok) {
                console::event("error", command + ": " + tapped.text);
                return done();
            }
            then();
        });
}

bool ConsoleDriver::giftPanelOpen() { return giftPanelShown(); }

void ConsoleDriver::rechargeOnScreen(const std::string& coins)
{
    // The me page's 充值 row opens the recharge screen with its packages.
    openRechargeScreen("recharge", [this, coins] {
        // The store answers with its packages; the one of `coins` is picked.
        pollUntil(
            [coins] {
                ui::UIWindow* window = ConsoleTouch::keyWindow();
                return !figureBeside(kBalanceCaption).empty() && window && ConsoleTouch::reachableView(*window, coins);
            },
            kCloseWait,
            [this, coins](bool listed) {
                if (!listed) {
                    console::event("error", "recharge: the recharge screen offers no package of " + coins);
                    ConsoleTouch::back();
                    return done();
                }
                const std::string before = figureBeside(kBalanceCaption);
                const size_t alertsBefore = ui::UIAlertView::visibleAlerts().size();
                const size_t toastsBefore = ui::ToastCenter::defaultCenter().history().size();
                const auto picked = ConsoleTouch::tap(coins);
                if (!picked.ok) {
                    console::event("error", "recharge: " + picked.text);
                    ConsoleTouch::back();
                    return done();
                }
                console::event("recharge", "buying the package of " + coins + " coins in the store");
                // The store's purchase goes to the pay service, which
                // credits the account; the screen then shows the new
                // balance. A refusal shows as a toast or an alert. The
                // purchase takes as long as its requests do: the
                // command's own time-out gives way to the purchase's.
                platform::MainLoop::main().cancelPrevious(this, "timeout");
                pollUntil(
                    [before] {
                        // Its end: the indicator gone and the balance in
                        // sight again (the success popup goes by itself).
                        const std::string now = figureBeside(kBalanceCaption);
                        return !now.empty() && (now != before || !ui::ProgressHUD::shared().isVisible());
                    },
                    kPurchaseWait,
                    [this, before, alertsBefore, toastsBefore](bool) {
                        const std::string now = figureBeside(kBalanceCaption);
                        if (!now.empty() && now != before) {
                            console::event("recharge", "balance " + figureBeside(kBalanceCaption) + " coins (was "
                                                           + before + ")");
                        } else {
                            const auto& alerts = ui::UIAlertView::visibleAlerts();
                            const auto& toasts = ui::ToastCenter::defaultCenter().history();
                            const std::string why = alerts.size() > alertsBefore && alerts.back() ? alerts.back()->message()
                                                    : toasts.size() > toastsBefore ? toasts.back()
                                                                                   : std::string("no answer");
                            console::event("error", "recharge: the balance did not change: " + why);
                        }
                        done();
                    });
            });
    });
}
