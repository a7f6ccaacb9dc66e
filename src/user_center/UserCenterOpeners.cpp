#include "user_center/UserCenterOpeners.h"

#include "app_kit/BSViewController.h"
#include "platform/Log.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/settings/XXPersonSettingCtrl.h"
#include "user_center/settings/XXSettingCtrl.h"

namespace UserCenterOpeners {

namespace {

UserCardOpener& userCardOpener()
{
    static UserCardOpener opener;
    return opener;
}

RechargeOpener& rechargeOpener()
{
    static RechargeOpener opener;
    return opener;
}

WithdrawalsOpener& withdrawalsOpener()
{
    static WithdrawalsOpener opener;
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

RoomOpener& roomOpener()
{
    static RoomOpener opener;
    return opener;
}

void push(ui::UIViewController& from, std::shared_ptr<ui::UIViewController> screen)
{
    if (auto* nav = from.navigationController())
        nav->pushViewController(std::move(screen), true);
}

} // namespace

void setUserCardOpener(UserCardOpener opener) { userCardOpener() = std::move(opener); }

void openUserCard(const UserCard& card)
{
    if (!card.item)
        return;
    if (auto& opener = userCardOpener())
        opener(card);
    else
        VLOG_INFO("user center: no user card opener installed");
}

void setRechargeOpener(RechargeOpener opener) { rechargeOpener() = std::move(opener); }

void openRecharge(ui::UIViewController& from, int64_t hallId)
{
    if (auto& opener = rechargeOpener())
        opener(from, hallId);
    else
        VLOG_INFO("user center: no recharge opener installed");
}

void setWithdrawalsOpener(WithdrawalsOpener opener) { withdrawalsOpener() = std::move(opener); }

void openWithdrawals(ui::UIViewController& from, const nlohmann::json& summary)
{
    if (auto& opener = withdrawalsOpener())
        opener(from, summary);
    else
        VLOG_INFO("user center: no withdrawal opener installed");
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

void setRoomOpener(RoomOpener opener) { roomOpener() = std::move(opener); }

std::shared_ptr<ui::UIViewController> openRoom(ui::UIViewController& presenter, const Room& room)
{
    if (auto& opener = roomOpener())
        return opener(presenter, room);
    VLOG_INFO("user center: no room opener installed");
    return nullptr;
}

} // namespace UserCenterOpeners
