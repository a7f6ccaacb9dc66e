// The screens of other pieces that the user center opens: the recharge and
// withdrawal screens (from the me pages) and the room screen (from a
// collected room); the user card is app_kit/UserCardOpener.h. The app shell
// installs the real openers at start-up; tests install recording ones.
// Without one, opening logs and does nothing. Also the settings and personal data screens, which the user
// center pushes itself unless another opener is installed. Main thread only.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

namespace ui {
class UIViewController;
}

namespace UserCenterOpeners {

// Pushes the recharge screen onto from's navigation controller; hallId is
// the room its orders name (0 outside a room).
using RechargeOpener = std::function<void(ui::UIViewController& from, int64_t hallId)>;
void setRechargeOpener(RechargeOpener opener);
void openRecharge(ui::UIViewController& from, int64_t hallId);

// Pushes the withdrawal home filled from the earnings summary ("myVirtualIn",
// "myVirtualOut", "myMoney", "state", "myMoneyIn", "myMoneyOut",
// "myVirtualMoney").
using WithdrawalsOpener = std::function<void(ui::UIViewController& from, const nlohmann::json& summary)>;
void setWithdrawalsOpener(WithdrawalsOpener opener);
void openWithdrawals(ui::UIViewController& from, const nlohmann::json& summary);

// The settings screen and the personal data screen, pushed onto from's
// navigation controller: by default XXSettingCtrl and XXPersonSettingCtrl,
// which an empty opener brings back.
using ScreenOpener = std::function<void(ui::UIViewController& from)>;
void setSettingsOpener(ScreenOpener opener);
void openSettings(ui::UIViewController& from);
void setPersonSettingOpener(ScreenOpener opener);
void openPersonSetting(ui::UIViewController& from);

// A new room screen for a collected room, as a viewer: only the room
// dictionary and its type (no anchor item, no pull address). Presents it
// over presenter inside its own navigation controller and answers that
// navigation controller (nullptr when nothing was presented).
struct Room {
    nlohmann::json roomIPInfo = nlohmann::json::object();
    int32_t type = 0;
};
using RoomOpener = std::function<std::shared_ptr<ui::UIViewController>(ui::UIViewController& presenter, const Room& room)>;
void setRoomOpener(RoomOpener opener);
std::shared_ptr<ui::UIViewController> openRoom(ui::UIViewController& presenter, const Room& room);

} // namespace UserCenterOpeners
