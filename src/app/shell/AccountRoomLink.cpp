/*
 * Passes the account client's calls on to the shared room client, which is looked up anew on each
 * call, so the link keeps no state of its own. While that lookup gives nothing, the forwarding
 * calls do nothing and isSuc answers false. The account client gets one shared link object from
 * install, together with a hook that reaches both purchase managers.
 */
#include "app/shell/AccountRoomLink.h"

#include "account_service/VMZORPWebClientManager.h"
#include "payment/VMInAppPurchaseManager.h"
#include "payment/XXInAppPurchseManager.h"
#include "room_service/VMRoomWebClientManager.h"

#include <memory>

void AccountRoomLink::install()
{
    auto& account = VMZORPWebClientManager::defaultWebClient();
    account.setRoomLink(std::make_shared<AccountRoomLink>());
    // The hook captures nothing and looks up both managers only when it runs. The restore call
    // comes before the check of pending receipts.
    account.setRestoreTransactionHook([] {
        VMInAppPurchaseManager::defaultManager().restoreTransactionObserver();
        XXInAppPurchseManager::defaultManager().verifyPendingReceipts();
    });
}

void AccountRoomLink::createRoomObject()
{
    if (auto room = VMRoomWebClientManager::defaultWebClient())
        room->createRoomObject();
}

void AccountRoomLink::ConnectMps()
{
    // The push login carries the kernel's user, which until now is the one
    // before this login (or none, and then the kernel does not connect).
    if (auto room = VMRoomWebClientManager::defaultWebClient()) {
        room->setUserInfo();
        room->ConnectMps();
    }
}

void AccountRoomLink::LogOutRoom()
{
    if (auto room = VMRoomWebClientManager::defaultWebClient())
        room->LogOutRoom();
}

bool AccountRoomLink::isSuc() const
{
    auto room = VMRoomWebClientManager::defaultWebClient();
    return room && room->isSuc();
}

void AccountRoomLink::reConnectionRoom(double seconds)
{
    if (auto room = VMRoomWebClientManager::defaultWebClient())
        room->reConnectionRoom(seconds);
}

void AccountRoomLink::setUserInfo()
{
    if (auto room = VMRoomWebClientManager::defaultWebClient())
        room->setUserInfo();
}

void AccountRoomLink::modifyUserInfoWithType(int32_t type, const std::string& value)
{
    if (auto room = VMRoomWebClientManager::defaultWebClient())
        room->modifyUserInfoWithType(type, value);
}
