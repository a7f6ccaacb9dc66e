/*
 * Connects the recharge, withdrawal and result screens to the openers through which other modules
 * ask for them, so those modules need not know the screen classes. install() registers the
 * handlers; later requests arrive through them and end in a push on the caller's navigation
 * controller. Recharge requests from the room and from the me pages meet in pushRecharge,
 * differing only in where the navigation controller comes from. WeChat pay answers take a separate
 * path, through the outside-login client.
 */
#include "app/shell/AppPaymentOpeners.h"

#include "foundation/NSDictionaryWQJson.h"
#include "live_room/VMDirectRechargeOpener.h"
#include "payment/PaymentOpeners.h"
#include "payment/VMDirectRechargeCtrl.h"
#include "payment/VMDirectWithdrawalsCtrl.h"
#include "platform/NotificationCenter.h"
#include "platform/OutsideSdk.h"
#include "user_center/login/VMTheThirdLogin.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/UserCenterOpeners.h"
#include "user_center/settings/XXClearResultCtrl.h"

#include <string>

namespace AppPaymentOpeners {

namespace {

void pushRecharge(ui::UINavigationController* nav, int64_t hallId)
{
    // A requester outside a navigation stack has nothing to push onto, so the request is dropped
    // without building a screen.
    if (!nav)
        return;
    auto recharge = ui::make<VMDirectRechargeCtrl>();
    recharge->setHall_id(hallId);
    nav->pushViewController(recharge, true);
}

} // namespace

void install()
{
    // A paid recharge's confirmation.
    XXClearResultOpener::setOpener(&XXClearResultCtrl::present);
    // The room's no-balance alert: the recharge screen over the room, its
    // orders carrying the room's id.
    VMDirectRechargeOpener::setOpener([](const VMDirectRechargeOpener::Request& request) {
        pushRecharge(request.navigationController, request.hall_id);
    });
    // The me pages' recharge and withdrawal rows.
    UserCenterOpeners::setRechargeOpener(&openRecharge);
    UserCenterOpeners::setWithdrawalsOpener(&openWithdrawals);
    // The WeChat library hands its pay answer to the outside-login client,
    // which posts it as "weixinResponse".
    platform::OutsideSdk::shared().setWechatPayResponseHandler([](int errCode) {
        // The library supplies only an error code, so a response marked as Pay is built around it
        // for onResp to handle.
        platform::OutsideSdk::WechatResp resp;
        resp.kind = platform::OutsideSdk::WechatResp::Kind::Pay;
        resp.errCode = errCode;
        VMTheThirdLogin::defaultClient().onResp(resp);
    });
}

void openRecharge(ui::UIViewController& from, int64_t hallId)
{
    pushRecharge(from.navigationController(), hallId);
}

void openWithdrawals(ui::UIViewController& from, const nlohmann::json& summary)
{
    auto* nav = from.navigationController();
    if (!nav)
        return;
    // The summary fields are copied before the push, so the screen has them by the time it is
    // shown. Note that its status comes from the key "state".
    auto home = ui::make<VMDirectWithdrawalsCtrl>();
    home->myVirtualIn = WQJson::vmvalueForKey(summary, "myVirtualIn");
    home->myVirtualOut = WQJson::vmvalueForKey(summary, "myVirtualOut");
    home->myMoney = WQJson::vmvalueForKey(summary, "myMoney");
    home->status = WQJson::vmvalueForKey(summary, "state");
    home->myMoneyIn = WQJson::vmvalueForKey(summary, "myMoneyIn");
    home->myMoneyOut = WQJson::vmvalueForKey(summary, "myMoneyOut");
    home->myVirtualMoney = WQJson::vmvalueForKey(summary, "myVirtualMoney");
    nav->pushViewController(home, true);
}

} // namespace AppPaymentOpeners
