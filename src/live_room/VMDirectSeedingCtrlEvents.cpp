/*
 * Passes service events on to the room screen's method of the same name. Each method wraps its
 * arguments in a small lambda and gives it to m_deliver, which supplies the screen and decides
 * whether the event runs; nothing is checked, stored or reordered on the way. Plain numbers are
 * mostly captured by value, while strings, JSON and items are captured by reference to the
 * caller's arguments. The callable must therefore run an event before it returns: one queued for
 * later would read arguments that no longer exist.
 */
#include "live_room/VMDirectSeedingCtrlEvents.h"

#include "live_room/VMDirectSeedingCtrl.h"

void VMDirectSeedingCtrlEvents::OnLiveZovuOwnerLoginSucceed(int64_t userId)
{
    m_deliver([userId](VMDirectSeedingCtrl& room) { room.OnLiveZovuOwnerLoginSucceed(userId); });
}

void VMDirectSeedingCtrlEvents::OnLiveZovuOwnerLoginFail(int64_t userId, int32_t error, const std::string& reason)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnLiveZovuOwnerLoginFail(userId, error, reason); });
}

void VMDirectSeedingCtrlEvents::OnGetLiveZovuData(const std::string& audience, const std::string& money,
                                                  const std::string& relation, const std::string& newfans)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnGetLiveZovuData(audience, money, relation, newfans); });
}

void VMDirectSeedingCtrlEvents::OnLoginRoomSucc()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.OnLoginRoomSucc(); });
}

// An absent reason crosses as an empty optional, so the screen can still tell it from an empty
// text.
void VMDirectSeedingCtrlEvents::OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnLoginRoomFailed(code, reason); });
}

void VMDirectSeedingCtrlEvents::OnSpeakerList()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.OnSpeakerList(); });
}

void VMDirectSeedingCtrlEvents::avsAuthFailed()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.avsAuthFailed(); });
}

void VMDirectSeedingCtrlEvents::avsAndMicReady()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.avsAndMicReady(); });
}

void VMDirectSeedingCtrlEvents::OnUserListRefresh()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.OnUserListRefresh(); });
}

void VMDirectSeedingCtrlEvents::newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.newUserEnterWithUser(user); });
}

// The item is taken by value and moved on into the screen's call, which saves a reference count.
// An event may therefore run once at most: a second run would pass a null item, which the screen
// drops.
void VMDirectSeedingCtrlEvents::OnPublicChatNotify(Message item)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnPublicChatNotify(std::move(item)); });
}

void VMDirectSeedingCtrlEvents::OnPrivateChatNotify(Message item)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnPrivateChatNotify(std::move(item)); });
}

void VMDirectSeedingCtrlEvents::OnSendGiftResult(int32_t result)
{
    m_deliver([result](VMDirectSeedingCtrl& room) { room.OnSendGiftResult(result); });
}

void VMDirectSeedingCtrlEvents::OnGetGiftListSuc()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.OnGetGiftListSuc(); });
}

// No thread is changed here. The screen's own handler tests for the main thread and posts the like
// there if needed.
void VMDirectSeedingCtrlEvents::OnSendLikeNotify(int64_t userId)
{
    m_deliver([userId](VMDirectSeedingCtrl& room) { room.OnSendLikeNotify(userId); });
}

void VMDirectSeedingCtrlEvents::OnLiveZovuMoneyChageNotify(const std::string& money)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnLiveZovuMoneyChageNotify(money); });
}

// Four of these arguments are numbers that convert into each other silently, so the order must
// stay equal to the screen's method: type, user, name, base level, level, exp, effect.
void VMDirectSeedingCtrlEvents::OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId,
                                                               const std::string& userName, int32_t baseLevel,
                                                               int32_t level, int64_t exp, int32_t effect)
{
    m_deliver([&](VMDirectSeedingCtrl& room) {
        room.OnLiveZovuLevelExpChangeNotify(type, userId, userName, baseLevel, level, exp, effect);
    });
}

// The list is not copied on its way; a receiver that needs it after the call has to take its own
// copy.
void VMDirectSeedingCtrlEvents::onAwardListBroadcast(const nlohmann::json& list, int64_t userId,
                                                     const std::string& userName, int32_t giftId)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.onAwardListBroadcast(list, userId, userName, giftId); });
}

void VMDirectSeedingCtrlEvents::OnBalanceNotify()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.OnBalanceNotify(); });
}

void VMDirectSeedingCtrlEvents::OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t opType,
                                                       const std::string& describe)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnUserBeOperatedNotify(managerId, userId, opType, describe); });
}

void VMDirectSeedingCtrlEvents::OnManageUserResult(int64_t userId, int32_t type, const std::string& result)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnManageUserResult(userId, type, result); });
}

void VMDirectSeedingCtrlEvents::OnMicList(const nlohmann::json& list)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.OnMicList(list); });
}

void VMDirectSeedingCtrlEvents::OnMicOrderList()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.OnMicOrderList(); });
}

void VMDirectSeedingCtrlEvents::OnApplyMicRs(uint8_t result)
{
    m_deliver([result](VMDirectSeedingCtrl& room) { room.OnApplyMicRs(result); });
}

// The frame pointer goes through untouched and no pixels are copied, so the buffer has to stay
// valid until the call returns. The pointer carries no length; width and height are all the
// receiver gets to judge its size.
void VMDirectSeedingCtrlEvents::playMicVideo(const char* frame, int32_t width, int32_t height, int32_t index)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.playMicVideo(frame, width, height, index); });
}

void VMDirectSeedingCtrlEvents::OnConnetAbortTip()
{
    m_deliver([](VMDirectSeedingCtrl& room) { room.OnConnetAbortTip(); });
}

// The room item is passed as a reference to the caller's shared_ptr; keeping the room beyond the
// call takes a copy of that pointer.
void VMDirectSeedingCtrlEvents::startPlayWithRoomItem(const std::shared_ptr<VMRoomItem>& roomItem,
                                                      const nlohmann::json& info)
{
    m_deliver([&](VMDirectSeedingCtrl& room) { room.startPlayWithRoomItem(roomItem, info); });
}
