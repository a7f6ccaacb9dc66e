// What a viewer's gift costs him: the gift sent to the chosen receiver, the
// room service's answer, and the balance alert that offers a recharge.
#include "live_room/VMDirectSeedingCtrl.h"

#include "live_room/LoggedInUserAndRoom.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectRechargeOpener.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/ui/UIApplication.h"
#include "web_api/ServerURL.h"

namespace {

using logged_in_user_and_room::currentRoom;
using logged_in_user_and_room::loggedInUser;

constexpr const char* kGiftFailedText = "发送礼物失败,请您重新尝试！";

} // namespace

// Result 15 opens the same recharge alert as the balance test in sendGift, for a gift that passed
// here but was refused by the service. Result 14 shows a toast, and other results change nothing
// on screen.
void VMDirectSeedingCtrl::OnSendGiftResult(int32_t result)
{
    if (result == 15)
        zovuNoHaveMoneyAler();
    else if (result == 14)
        zovuToast(platform::Bundle::main().localizedString("ERROR_SEND_GIFT__FAILD", kGiftFailedText));
}

void VMDirectSeedingCtrl::OnGetGiftListSuc()
{
    const auto room = currentRoom();
    VLOG_INFO("获取礼物道具成功 %zu", room ? room->sourceGiftListCopy().size() : size_t(0));
}

void VMDirectSeedingCtrl::sendGift(const std::shared_ptr<VMGiftItem>& gift)
{
    if (!gift)
        return;
    const auto me = loggedInUser();
    // The whole batch must be covered: price 10 and sendCount 3 cost 30, so a balance of 29 brings
    // the alert and exactly 30 passes. With no logged-in user the alert comes as well.
    const double cost = gift->price * gift->sendCount;
    if (!me || double(me->userBalance()) < cost) {
        zovuNoHaveMoneyAler();
        return;
    }
    const auto room = currentRoom();
    std::shared_ptr<VMUserItem> receiver;
    if (room) {
        // The lock covers only the copy of the pointer and is released before the service is
        // called. The copy keeps the receiver alive; without one, id 0 is sent.
        std::scoped_lock hold(room->userListLock);
        receiver = room->currentInterfaceUser;
    }
    LiveRoomServices::shared().sendLiveZovuGiftToUser(receiver ? receiver->ID : 0, gift->ID, gift->name, gift->sendCount);
}

// The alert asks to recharge for this room: it goes with the room, and its
// buttons reach the room no more.
void VMDirectSeedingCtrl::closeNoMoneyAlert()
{
    // The member is emptied first and the delegate cleared before the dismissal, so nothing the
    // dismissal sets off can find the alert here or call back into this screen.
    const auto alert = std::move(m_noMoneyAlert);
    if (!alert)
        return;
    alert->setDelegate(nullptr);
    if (alert->isVisible())
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
}

void VMDirectSeedingCtrl::zovuNoHaveMoneyAler()
{
    // Several refused gifts in a row share the one alert already up.
    if (m_noMoneyAlert && m_noMoneyAlert->isVisible())
        return;
    m_noMoneyAlert = std::make_shared<ui::UIAlertView>("提示", "余额不足请充值", this, "取消",
                                                       std::vector<std::string>{"充值"});
    // The click handler knows its alert by this tag, so both places must use the same text.
    m_noMoneyAlert->setTag(ui::stringTag("noMoney"));
    m_noMoneyAlert->show();
}

void VMDirectSeedingCtrl::alertViewClickedButtonAtIndex(ui::UIAlertView& alert, size_t index)
{
    // Index 1 is the recharge button; any other button, cancel included, does nothing more.
    if (alert.tag() != ui::stringTag("noMoney") || index != 1)
        return;
    // This login type recharges on a web page outside the application, so the in-app recharge
    // screen below is skipped.
    if (platform::UserDefaults::standard().stringForKey("logintype") == "MORA") {
        const std::string host = ServerURL::infoSetting(kVipHostKey, "vip.velmora.com");
        ui::UIApplication::sharedApplication().openURL("https://" + host + "/morastar.php");
        return;
    }
    m_isPush = true;
    VMDirectRechargeOpener::Request request;
    request.navigationController = navigationController();
    request.hall_id = currentRoom() ? currentRoom()->ID : 0;
    request.isPush = true;
    VMDirectRechargeOpener::open(request);
}
