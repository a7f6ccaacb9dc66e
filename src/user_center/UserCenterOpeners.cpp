#include "user_center/UserCenterOpeners.h"

#include "app_kit/BSViewController.h"
#include "app_kit/InstalledOpener.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/settings/XXPersonSettingCtrl.h"
#include "user_center/settings/XXSettingCtrl.h"

namespace UserCenterOpeners {

namespace {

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

ScreenOpener& settingsOpener()
{
    static ScreenOpener opener;
    return opener;
}

ScreenOpener& personSettingOpener()
{
    static ScreenOpener opener;
    return opener;
}

InstalledOpener<std::shared_ptr<ui::UIViewController>(ui::UIViewController&, const Room&)>& roomOpener()
{
    static InstalledOpener<std::shared_ptr<ui::UIViewController>(ui::UIViewController&, const Room&)> opener(
        "user center: no room opener installed");
    return opener;
}

void push(ui::UIViewController& from, std::shared_ptr<ui::UIViewController> screen)
{
    if (auto* nav = from.navigationController())
        nav->pushViewController(std::move(screen), true);
}

} // namespace

void setRechargeOpener(RechargeOpener opener) { rechargeOpener().install(std::move(opener)); }

void openRecharge(ui::UIViewController& from, int64_t hallId) { rechargeOpener().open(from, hallId); }

void setWithdrawalsOpener(WithdrawalsOpener opener) { withdrawalsOpener().install(std::move(opener)); }

void openWithdrawals(ui::UIViewController& from, const nlohmann::json& summary)
{
    withdrawalsOpener().open(from, summary);
}

void setSettingsOpener(ScreenOpener opener) { settingsOpener() = std::move(opener); }

void openSettings(ui::UIViewController& from)
{
    if (auto& opener = settingsOpener())
        opener(from);
    else
        push(from, ui::make<XXSettingCtrl>());
}

void setPersonSettingOpener(ScreenOpener opener) { personSettingOpener() = std::move(opener); }

void openPersonSetting(ui::UIViewController& from)
{
    if (auto& opener = personSettingOpener())
        opener(from);
    else
        push(from, ui::make<XXPersonSettingCtrl>());
}

void setRoomOpener(RoomOpener opener) { roomOpener().install(std::move(opener)); }

std::shared_ptr<ui::UIViewController> openRoom(ui::UIViewController& presenter, const Room& room)
{
    return roomOpener().open(presenter, room);
}

} // namespace UserCenterOpeners
