// The room's audience: users entering (the live room's list and single
// entries, the classic list, extended data), leaving, changing, being managed,
// and the room's property and state changes. Kernel thread; the halves for
// the screen run on the main thread.
#include "room_service/VMRoomWebClientManager.h"

#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "platform/MainLoop.h"

void VMRoomWebClientManager::OnLiveZovuUserEnter(int64_t userId, const std::string& nickName, int32_t photoNum,
    uint32_t userLevelBase, uint32_t userLevel, uint32_t anchorLevelBase, uint32_t anchorLevel, bool isRobot,
    uint32_t state, int32_t power, uint32_t loginSource, uint32_t sex, bool isLast, bool isInit)
{
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    if (!room)
        return;
    const auto fill = [&](VMUserItem& user) {
        user.setUserIDUserLevelBase(userId, nickName, photoNum, userLevelBase, userLevel, anchorLevelBase, anchorLevel,
            isRobot, state, power, static_cast<int32_t>(loginSource), sex);
    };
    if (me->ID == userId) {
        fill(*me);
        if (!room->isExistUser(userId))
            room->addUserItem(me);
    }
    std::shared_ptr<VMUserItem> user = room->userItemWithId(userId);
    if (user) {
        fill(*user);
    } else {
        user = std::make_shared<VMUserItem>();
        fill(*user);
        room->addUserItem(user);
    }
    if (!isInit && !isRobot) {
        m_dataProcessQueue->addOperation([user] {
            platform::MainLoop::main().post([user] {
                if (auto d = VMRoomWebClientDelegate::roomClientDelegate())
                    d->newUserEnterWithUser(user);
            });
        });
    }
    if (isLast) {
        room->sortFansList();
        toMain([](VMRoomWebClientDelegate& d) { d.OnUserListRefresh(); });
    }
}

void VMRoomWebClientManager::OnUserEnter(int64_t, const std::string&, int32_t, int32_t, int32_t, int32_t, int32_t, bool) {}
void VMRoomWebClientManager::OnUserDataEx(int64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
    int32_t, int32_t, int32_t, int32_t, bool)
{
}
void VMRoomWebClientManager::OnUserLeave(int64_t, int32_t, const std::string&) {}
void VMRoomWebClientManager::OnUserInfoChanged(int64_t, int32_t, const std::string&) {}
void VMRoomWebClientManager::OnUserHermitStateChanged(int64_t, bool) {}
void VMRoomWebClientManager::OnUserGeneralInfo(int64_t, int32_t) {}
void VMRoomWebClientManager::OnManageUserResult(int64_t, int32_t, int32_t, const std::string&) {}
void VMRoomWebClientManager::OnUserBeOperatedNotify(int64_t, int64_t, int32_t, const std::string&) {}
void VMRoomWebClientManager::OnRoomPropertyChangedNotify(int64_t, const std::string&, const std::string&,
    const std::string&, bool, bool)
{
}
void VMRoomWebClientManager::OnRoomStateChangedNotify(int64_t, int32_t, bool) {}
