// The shell's side of the payment screens: what opens behind the openers the
// payment library declares (the shared web page screen and the result popup)
// and behind the live room's recharge opener, and the outside pay fronts'
// answers turned into the notifications the recharge screen observes.
// Called once at launch, on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace ui {
class UIViewController;
}

namespace AppPaymentOpeners {

void install();

// What the recharge and withdrawal openers do: push the recharge screen with
// the room's id (0 outside a room; install() puts it behind the live room's
// opener), or the withdrawal home filled from the earnings summary.
void openRecharge(ui::UIViewController& from, int64_t hallId);
void openWithdrawals(ui::UIViewController& from, const nlohmann::json& summary);

} // namespace AppPaymentOpeners
