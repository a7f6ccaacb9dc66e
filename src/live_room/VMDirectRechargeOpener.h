// How the room screen opens the recharge screen from its no-balance alert:
// the app shell installs the opener that pushes the recharge screen (whose
// library the room may not link); tests install a recording one. Main thread.
#pragma once

#include <cstdint>
#include <functional>

namespace ui {
class UINavigationController;
}

namespace VMDirectRechargeOpener {

struct Request {
    // The room's navigation controller, which the recharge screen is pushed on.
    ui::UINavigationController* navigationController = nullptr;
    // The room the recharge starts from ("hall_id").
    int64_t hall_id = 0;
    // The recharge screen is pushed over the room (not presented).
    bool isPush = true;
};

using Opener = std::function<void(const Request&)>;

// Opens the recharge screen; without an installed opener it logs and does nothing.
void open(const Request& request);
// Installs the opener (an empty one removes it).
void setOpener(Opener opener);

} // namespace VMDirectRechargeOpener
