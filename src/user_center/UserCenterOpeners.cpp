#include "user_center/UserCenterOpeners.h"

#include "app_kit/BSViewController.h"
#include "app_kit/InstalledOpener.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/settings/XXPersonSettingCtrl.h"
#include "user_center/settings/XXSettingCtrl.h"

namespace UserCenterOpeners {

namespace {

void push(ui::UIViewController& from, std::shared_ptr<ui::UIViewController> screen)
{
    if (auto* nav = from.navigationController())
        nav->pushViewController(std::move(screen), true);
}

InstalledOpener<void(ui::UIViewController&, int64_t)>& rechargeOpener()
{
    static InstalledOpener<void(ui::UIViewController&, int64_t)> opener("user center: no recharge opener installed");
    return opener;
}

InstalledOpener<void(ui::UIViewController&, const nlohmann::json&)>& withdrawalsOpener()
{
    static InstalledOpener<void(ui::UIViewController&, const nlohmann::json&)> opener(
        "user center: no withdrawal opener installed");
    return opener;
}

// The user center pushes its own settings screens while no other opener is installed.
InstalledOpener<void(ui::UIViewController&)>& settingsOpener()
{
    static InstalledOpener<void(ui::UIViewController&)> opener(
        "user center: no settings opener", [](ui::UIViewController& from) { push(from, ui::make<XXSettingCtrl>()); });
    return opener;
}

InstalledOpener<void(ui::UIViewController&)>& personSettingOpener()
{
    static InstalledOpener<void(ui::UIViewController&)> opener(
        "user center: no personal data opener",
        [](ui::UIViewController& from) { push(from, ui::make<XXPersonSettingCtrl>()); });
    return opener;
}

InstalledOpener<std::shared_ptr<ui::UIViewController>(ui::UIViewController&, const Room&)>& roomOpener()
{
    static InstalledOpener<std::shared_ptr<ui::UIViewController>(ui::UIViewController&, const Room&)> opener(
        "user center: no room opener installed");
    return opener;
}

} // namespace

void setRechargeOpener(RechargeOpener opener) { rechargeOpener().install(std::move(opener)); }

void openRecharge(ui::UIViewController& from, int64_t hallId) { rechargeOpener().open(from, hallId); }

void setWithdrawalsOpener(WithdrawalsOpener opener) { withdrawalsOpener().install(std::move(opener)); }

void openWithdrawals(ui::UIViewController& from, const nlohmann::json& summary)
{
    withdrawalsOpener().open(from, summary);
}

void setSettingsOpener(ScreenOpener opener) { settingsOpener().install(std::move(opener)); }

void openSettings(ui::UIViewController& from) { settingsOpener().open(from); }

void setPersonSettingOpener(ScreenOpener opener) { personSettingOpener().install(std::move(opener)); }

void openPersonSetting(ui::UIViewController& from) { personSettingOpener().open(from); }

void setRoomOpener(RoomOpener opener) { roomOpener().install(std::move(opener)); }

std::shared_ptr<ui::UIViewController> openRoom(ui::UIViewController& presenter, const Room& room)
{
    return roomOpener().open(presenter, room);
}

} // namespace UserCenterOpeners
