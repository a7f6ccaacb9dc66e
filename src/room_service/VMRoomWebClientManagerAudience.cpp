// The room's audience: users entering (the live room's list and single
// entries, the classic list, extended data), leaving, changing, being managed,
// and the room's property and state changes. Kernel thread; the halves for
// the screen run on the main thread.
#include "room_service/VMRoomWebClientManager.h"

#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMessageItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMPublicNoticeMessageItem.h"
#include "model/VMUserItem.h"
#include "foundation/VMStringCategory.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/MainLoop.h"
#include "platform/UserSession.h"

#include <cstdio>

// Live list entry: a record ends in one of three ways. The user's own item is refilled, an item
// already in the audience is refilled in place, or a new one is made and added. A repeated record
// therefore does not put a second item in the audience. Without a user or a room the record is
// dropped.
void VMRoomWebClientManager::OnLiveZovuUserEnter(int64_t userId, const std::string& nickName, int32_t photoNum,
    uint32_t userLevelBase, uint32_t userLevel, uint32_t anchorLevelBase, uint32_t anchorLevel, bool isRobot,
    uint32_t state, int32_t power, uint32_t loginSource, uint32_t sex, bool isLast, bool isInit)
{
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    if (!room)
        return;
    // Captures by value because the fill can run after this call has returned; nickName is a
    // reference, and the copy keeps the text alive. All three branches below share it, so they
    // write the same fields.
    const auto fill = [=](VMUserItem& user) {
        user.setUserIDUserLevelBase(userId, nickName, photoNum, userLevelBase, userLevel, anchorLevelBase, anchorLevel,
            isRobot, state, power, static_cast<int32_t>(loginSource), sex);
    };
    std::shared_ptr<VMUserItem> user;
    if (me->ID == userId) {
        // Set here too, so that the entry line further down has an item to show for the user
        // himself.
        user = me;
        // His place in the audience is taken with his item filled: the lists
        // it joins read it.
        changeMe([fill, room, userId](const std::shared_ptr<VMCurrentUserItem>& own) {
            fill(*own);
            if (!room->isExistUser(userId))
                room->addUserItem(own);
        });
    } else if ((user = room->userItemWithId(userId))) {
        // The kept item is changed, not replaced, so whoever already holds a pointer to it sees
        // the new values.
        changeUser(user, fill);
    } else {
        // Filled before it is added: until addUserItem nobody else holds the item, so it can be
        // written here directly. Swapping the two lines would put an empty user into the audience.
        user = std::make_shared<VMUserItem>();
        fill(*user);
        room->addUserItem(user);
    }
    // On the pass the room's lines take, in the order of the records: the
    // entry line of a user before his chat and his leaving.
    if (!isInit && !isRobot)
        toMainOnALaterPass([user](VMRoomWebClientDelegate& d) { d.newUserEnterWithUser(user); });
    // Sorting and refreshing wait for the last record of a list, so a list of 200 users costs one
    // sort and one refresh, not 200.
    if (isLast) {
        // Sorted where the user's own item is written: the order reads his levels.
        onMain([room](VMRoomWebClientManager& self) {
            // The room is the one captured when the record came, so the sort falls on the list
            // these entries were added to.
            room->sortFansList();
            if (auto d = self.delegate())
                d->OnUserListRefresh();
        });
    }
}


// Classic entry record, where flag says what it carries: 0 and 1 bring a whole user, 3 a name, 4 a
// photo number, 5 a state and 7 a power. The user's own record is written whole whatever the flag
// is. Other flag values change no other user's item, but still reach the count and refresh step at
// the end.
void VMRoomWebClientManager::OnUserEnter(int64_t userId, const std::string& nickName, int32_t photoNum, int32_t power,
    int32_t userState, int32_t voiceState, int32_t flag, bool isLast)
{
    (void)voiceState;
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    if (!room)
        return;
    const bool isMe = me->ID == userId;
    std::shared_ptr<VMUserItem> user;
    if (isMe) {
        user = me;
        changeMe([=](const std::shared_ptr<VMCurrentUserItem>& own) {
            own->setUserID(userId, nickName, photoNum, power, userState, 0, 0);
            // The server repeats his record on every change of it: once in the audience is enough.
            if (!room->isExistUser(userId))
                room->addUserItem(own);
        });
    } else if (flag == 1) {
        // Flag 1 keeps the item already in the audience and updates it below, where flag 0 drops
        // it for a fresh one. If nobody has this id, user stays null and the switch makes a new
        // item.
        user = room->userItemWithId(userId);
    } else if (flag == 0) {
        // A user's entry record again (a list sent anew): his fresh item takes
        // the place of the one kept, so the audience holds him once.
        if (auto kept = room->userItemWithId(userId))
            room->removeUserItem(kept);
    }
    // Two different calls tell the screen: a whole record of another user goes out as OnUserEnter
    // alone, while the user's own record also asks for OnUserInfoRefresh, since it may change what
    // is shown about him.
    bool refreshInfo = isMe;
    switch (flag) {
    case 0:
    case 1:
        // The user's own item was filled and added by changeMe above; going on here would create a
        // second item under his id.
        if (!isMe) {
            if (user) {
                changeUser(user, [=](VMUserItem& u) { u.setUserID(userId, nickName, photoNum, power, userState, 0, 0); });
            } else {
                // Reached with flag 0, and with flag 1 when the id was unknown. The item is
                // complete before it joins the audience.
                user = std::make_shared<VMUserItem>();
                user->setUserID(userId, VMStringCategory::currentAppLocatiString(nickName), photoNum, power, userState,
                    0, 0);
                room->addUserItem(user);
            }
        }
        toMain([userId](VMRoomWebClientDelegate& d) { d.OnUserEnter(userId); });
        break;
    case 3:
        changeUser(user, [name = VMStringCategory::currentAppLocatiString(nickName)](VMUserItem& u) { u.setName(name); });
        refreshInfo = true;
        break;
    case 4:
        changeUser(user, [photoNum](VMUserItem& u) { u.setPhoneNum(photoNum); });
        refreshInfo = true;
        break;
    case 5:
        changeUser(user, [userState](VMUserItem& u) { u.setState(userState); });
        refreshInfo = true;
        break;
    case 7:
        changeUser(user, [power](VMUserItem& u) { u.power = power; });
        refreshInfo = true;
        break;
    default:
        break;
    }
    if (refreshInfo)
        toMain([userId](VMRoomWebClientDelegate& d) { d.OnUserInfoRefresh(userId); });
    // Runs for every record that found a room, while the list refresh is kept for the last one of
    // a batch.
    onMain([isLast](VMRoomWebClientManager& self) {
        self.postUserNumChange(1);
        if (isLast)
            if (auto d = self.delegate())
                d->OnUserListRefresh();
    });
}

// Extended data for a user who is already in the audience; data for an unknown id is dropped, so
// his entry record has to come first. Flags 0 and 1 write the whole set and sort him into the
// special lists, the other known flags write only their own values.
void VMRoomWebClientManager::OnUserDataEx(int64_t userId, int32_t peerLevel, int32_t vipLevel, int32_t seller,
    int32_t applaudCount, int32_t babyCount, int32_t masterCount, int32_t wealthGodCount, int32_t flag,
    int32_t professionType, int32_t professionTypeLevel, int32_t professionGrowValue, bool isLast)
{
    auto room = model::currentRoom();
    auto user = room ? room->userItemWithId(userId) : nullptr;
    if (!user)
        return;
    const bool announce = flag != 0;
    const bool mine = userId == model::loggedInUserId().value_or(0);
    // The lists the user joins are taken with his item filled, where it is filled.
    changeUser(user, [=](VMUserItem& u) {
        switch (flag) {
        case 0:
        case 1:
            u.vipLevel = vipLevel;
            u.peerLevel = peerLevel;
            u.isSeller = seller != 0;
            u.applaudCount = applaudCount;
            u.babyCount = babyCount;
            u.masterCount = masterCount;
            u.wealthGodCount = wealthGodCount;
            u.proType = professionType;
            u.proLebel = professionTypeLevel;
            u.proGrowValue = professionGrowValue;
            // The user himself is left out of the peer list whatever his level; anyone else needs
            // level 1 or more.
            if (peerLevel >= 1 && !mine)
                room->addPeeruserItem(user);
            // The limit is exclusive: type 20 stays out of this list, type 21 joins it.
            if (u.proType > 20)
                room->addAnchoruserItem(user);
            // loginSource is not part of this record. It is read from the item as an earlier entry
            // left it, and OnLiveZovuUserEnter is where it is passed in.
            if (u.loginSource == 11 || u.loginSource == 12 || u.loginSource == 19)
                room->addPhoneuserItem(user);
            break;
        case 3: u.peerLevel = peerLevel; break;
        case 4: u.vipLevel = vipLevel; break;
        case 5: u.isSeller = seller != 0; break;
        case 8: u.applaudCount = applaudCount; break;
        case 9: u.babyCount = babyCount; break;
        case 10: u.masterCount = masterCount; break;
        case 11: u.wealthGodCount = wealthGodCount; break;
        // The three profession values change together, so type, level and growth always come from
        // the same record.
        case 13:
            u.proType = professionType;
            u.proLebel = professionTypeLevel;
            u.proGrowValue = professionGrowValue;
            break;
        default: break;
        }
    });
    if (isLast)
        toMain([](VMRoomWebClientDelegate& d) { d.OnUserListRefresh(); });
    toMain([userId](VMRoomWebClientDelegate& d) { d.OnUserInfoRefresh(userId); });
    if (announce)
        toMain([user](VMRoomWebClientDelegate& d) { d.newUserEnterWithUser(user); });
}

// The order matters: the lines about his leaving are made first, while his item is still in the
// audience and his name can be found, then he is removed, and the screen hears last. With no
// current room nothing is stored, but the screen is still told.
void VMRoomWebClientManager::OnUserLeave(int64_t userId, int32_t type, const std::string& reason)
{
    auto room = model::currentRoom();
    if (room && type == 1) {
        // Type 1 alone carries a reason for the room to read; it becomes a notice of type 14.
        auto notice = std::make_shared<VMPublicNoticeMessageItem>(0, userId, 14, reason);
        room->addMessageItem(notice);
        OnPublicChatNotify(notice);
    }
    auto user = room ? room->userItemWithId(userId) : nullptr;
    // The removal doubles as the test: a leaving line is made only when he was taken out of the
    // peer list, so ordinary users go without one.
    if (room && user && room->removePeerUserItem(user)) {
        auto line = std::make_shared<VMMessageItem>();
        line->setMessageWithChatType(5, userId, 0, std::string(), std::string(), std::string());
        // Chat type 5 is told apart by this flag; false marks the line as a leaving.
        line->isEnter = false;
        room->addMessageItem(line);
        OnPublicChatNotify(line);
    }
    if (room && user)
        room->removeUserItem(user);
    // On the pass the room's lines take: the lines he said before he left
    // reach the screen before his leaving.
    toMainOnALaterPass([weak = weak_from_this(), userId](VMRoomWebClientDelegate& d) {
        // The manager may be gone when this pass runs, hence the weak pointer. The count is then
        // skipped, but the delegate still gets its two calls.
        if (auto self = weak.lock())
            self->postUserNumChange(1);
        d.OnUserListRefresh();
        d.OnUserLeave(userId);
    });
}

// Type 0 carries a photo number and type 1 a name, both as text. Another type changes nothing, yet
// the refresh and the notification go out all the same.
void VMRoomWebClientManager::OnUserInfoChanged(int64_t userId, int32_t type, const std::string& value)
{
    auto room = model::currentRoom();
    auto user = room ? room->userItemWithId(userId) : nullptr;
    changeUser(user, [type, value](VMUserItem& u) {
        // atoi does not report bad input: "12" gives 12, while an empty or non-numeric text gives
        // 0.
        if (type == 0)
            u.setPhoneNum(std::atoi(value.c_str()));
        else if (type == 1)
            u.setName(value);
    });
    toMain([](VMRoomWebClientDelegate& d) { d.OnUserListRefresh(); });
    platform::MainLoop::main().post(platform::UserSession::bound([user] {
        // The item is null when the id is not in the audience, so observers and the delegate have
        // to expect that.
        platform::NotificationCenter::defaultCenter().post("UserInfoChanged", user);
        if (auto d = VMRoomWebClientDelegate::roomClientDelegate())
            d->OnUserInfoChanged(user);
    }));
}

void VMRoomWebClientManager::OnUserHermitStateChanged(int64_t userId, bool hermitState)
{
    auto room = model::currentRoom();
    changeUser(room ? room->userItemWithId(userId) : nullptr, [hermitState](VMUserItem& u) { u.isHermitState = hermitState; });
    toMain([](VMRoomWebClientDelegate& d) { d.OnUserListRefresh(); });
}

namespace {

// Hands back two results: the key as return value and the default text through the pointer. For an
// unknown type the key is null and the default text is left as the caller set it.
const char* refusalKey(int32_t type, const char** defaultText)
{
    switch (type) {
    case 4102: *defaultText = "对不起,我不想私聊喔,跟我公聊吧"; return "ROOM_WEBCLICT_TEXT19";
    case 4103: *defaultText = "对不起,我很忙,等会儿再聊吧"; return "ROOM_WEBCLICT_TEXT20";
    case 4109: *defaultText = "对不起,我不想公聊喔,跟我私聊吧"; return "ROOM_WEBCLICT_TEXT21";
    case 4112: *defaultText = "拒绝了您的对聊请求"; return "ROOM_WEBCLICT_TEXT22";
    default: return nullptr;
    }
}

} // namespace

void VMRoomWebClientManager::OnUserGeneralInfo(int64_t userId, int32_t type)
{
    const char* defaultText = nullptr;
    const char* key = refusalKey(type, &defaultText);
    // The key is tested first because an unknown type leaves both pointers null. The line is then
    // still made and announced, with an empty text.
    const std::string text = key ? localized(key, defaultText) : std::string();
    auto line = std::make_shared<VMMessageItem>();
    line->setMessageWithChatType(2, userId, model::loggedInUserId().value_or(0), std::string(), std::string(), text);
    line->isPublic = true;
    line->setIsRead(false);
    if (auto room = model::currentRoom())
        room->addMessageItem(line);
    OnPrivateChatNotify(line);
    toMain([line, type](VMRoomWebClientDelegate& d) { d.OnUserGeneralInfo(line, type); });
}

void VMRoomWebClientManager::manageUserResult(int64_t userId, int32_t type, const std::string& result)
{
    // The result text is copied into the closure, as the caller's string may be gone when the main
    // thread gets there.
    toMain([=](VMRoomWebClientDelegate& d) { d.OnManageUserResult(userId, type, result); });
}

// Answer to a management request, where result 0 means success. Only then does a mute change the
// item: type 12 sets isLimitSpeak, type 13 clears it. The description reaches the screen in either
// case.
void VMRoomWebClientManager::OnManageUserResult(int64_t userId, int32_t type, int32_t result,
    const std::string& description)
{
    auto room = model::currentRoom();
    if (result == 0 && (type == 12 || type == 13))
        changeUser(room ? room->userItemWithId(userId) : nullptr, [muted = type == 12](VMUserItem& u) { u.isLimitSpeak = muted; });
    manageUserResult(userId, type, description);
    // Success is recorded under the operation's own type with both user ids; a failure becomes
    // type 1005 without ids, leaving only the description.
    auto notice = result == 0
        ? std::make_shared<VMPublicNoticeMessageItem>(model::loggedInUserId().value_or(0), userId, type, description)
        : std::make_shared<VMPublicNoticeMessageItem>(0, 0, 1005, description);
    if (room)
        room->addMessageItem(notice);
}

namespace {

struct OperationText {
    const char* key;
    const char* defaultText;
};

// The text the managed user reads, by operation type; null key for none.
OperationText operationText(int32_t type, int32_t vipLevel)
{
    switch (type) {
    case 10: return {"ROOM_WEBCLICT_TEXT9", "管理员[%@]任命您为临时管理员!"};
    case 11: return {"ROOM_WEBCLICT_TEXT10", "管理员[%@]取消了您的临时管理员权利!"};
    case 12: return {"ROOM_WEBCLICT_TEXT11", "管理员[%@]暂时禁止了您的发言权!"};
    case 13: return {"ROOM_WEBCLICT_TEXT12", "您的发言权已经恢复!"};
    // Two places to fill: the manager's name first, then the reason. The argument order in
    // OnUserBeOperatedNotify has to match.
    case 14: return {"ROOM_WEBCLICT_TEXT13", "您已经被管理员:%@请出,原因:%@"};
    case 15: return {"ROOM_WEBCLICT_TEXT14", "您已经被管理员:%@请出,原因:%@"};
    case 16: return {"ROOM_WEBCLICT_TEXT15", "您已经被管理员:%@请出,原因:%@"};
    case 29: return {"ROOM_WEBCLICT_TEXT16", "您已经被管理员:%@请出,原因:%@"};
    case 30: return {"ROOM_WEBCLICT_TEXT17", "您已经被管理员:%@请出,原因:%@"};
    case 31: return {"ROOM_WEBCLICT_TEXT18", "您已经被管理员:%@请出,原因:%@"};
    case 32: return {"ROOM_WEBCLICT_TEXT8", "室主[%@]任命您为管理员!"};
    case 100:
        // The only case that reads the level: 0 gets the offer to open VIP, 1 and above the advice
        // to raise it. Both hold a key, so whether type 100 has a text does not depend on the
        // level.
        return vipLevel < 1 ? OperationText{"ROOM_WEBCLICT_TEXT7", "抱歉,您被一位VIP挤出了房间。不想被挤?开通VIP吧!"}
                            : OperationText{"ROOM_WEBCLICT_TEXT6", "抱歉,您被一位高级别VIP挤出了房间。不想被挤?加速升级VIP吧!"};
    default: return {nullptr, nullptr};
    }
}

// "%@" filled in order; a text holding no place keeps the arguments out.
std::string formatAt(std::string text, const std::vector<std::string>& args)
{
    // With "X%@,%@" and the arguments "Li" and "late", the first place is found at 1, giving
    // "XLi,%@"; the search goes on from 3, finds the next at 4 and gives "XLi,late". Places beyond
    // the arguments stay as they are, surplus arguments are ignored.
    size_t next = 0;
    for (size_t at = text.find("%@"); at != std::string::npos && next < args.size(); at = text.find("%@", at)) {
        text.replace(at, 2, args[next]);
        // Steps over the inserted text, so a name that itself contains "%@" is not taken for the
        // next place.
        at += args[next].size();
        ++next;
    }
    return text;
}

} // namespace

// One operation can have several effects, handled in turn: the target's item, a confirmation if
// this user is the manager, a personal text if he is the target, and a notice for the room.
void VMRoomWebClientManager::OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t opType,
    const std::string& describe)
{
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    if (!room)
        return;
    auto target = room->userItemWithId(userId);
    VLOG_INFO("##########user:%lld,byoptype=%d", static_cast<long long>(userId), opType);
    const bool targetIsMe = userId == me->ID;
    if (opType == 40 && targetIsMe)
        return;
    if (opType == 53 || opType == 54 || opType == 55) {
        // The operation number itself is stored as the screen type, so mic 13 holds 53, 54 or 55
        // afterwards.
        if (auto mic = room->micInfoItemWithMicIndex(13))
            mic->screenType = opType;
        toDelegateNow([](VMRoomWebClientDelegate& d) { d.OnApplicationWillEnterForeground(); });
    }
    if (target) {
        // Empty means the operation leaves the power alone. Appointing a temporary manager (10)
        // gives 30, withdrawing it (11) gives 20, and appointment by the room's owner (32) gives
        // 40.
        std::optional<int32_t> power;
        switch (opType) {
        case 10: power = 30; break;
        case 11: power = 20; break;
        case 32: power = 40; break;
        default: break;
        }
        if (power)
            changeUser(target, [power = *power](VMUserItem& u) { u.power = power; });
        else if (opType == 12 || opType == 13)
            changeUser(target, [muted = opType == 12](VMUserItem& u) { u.isLimitSpeak = muted; });
        if (power)
            toMain([](VMRoomWebClientDelegate& d) { d.OnUserListRefresh(); });
    }
    if ((opType == 12 || opType == 13) && managerId == me->ID)
        manageUserResult(managerId, opType, "操作成功");
    // His text reads his own item's VIP level and the manager's name: on the
    // main thread, where items are written.
    if (targetIsMe && operationText(opType, 0).key) {
        onMain([room, managerId, userId, opType, describe](VMRoomWebClientManager& self) {
            const auto own = model::loggedInUser();
            const auto manager = room->userItemWithId(managerId);
            // A manager who is not in the audience appears as his id in digits. The reason is
            // always passed along; a text with one place simply does not use it.
            const std::vector<std::string> args = {manager ? manager->name() : std::to_string(managerId), describe};
            // The earlier call with level 0 only asked whether this type has a text; the wording
            // is chosen here, with the real level.
            const OperationText t = operationText(opType, own ? own->vipLevel : 0);
            const std::string shown = formatAt(localized(t.key, t.defaultText), args);
            if (auto d = self.delegate())
                d->OnUserBeOperatedNotify(managerId, userId, opType, shown);
        });
    }
    bool notice = false;
    switch (opType) {
    case 10: case 11: case 12: case 13: case 17: case 41: case 32: notice = true; break;
    // Removals are told to the room but not to the person removed. For type 14, others read the
    // notice, while the target gets the personal text above instead.
    case 14: case 15: case 16: case 29: case 30: case 31: case 40: case 100: notice = !targetIsMe; break;
    default: break;
    }
    if (notice) {
        auto line = std::make_shared<VMPublicNoticeMessageItem>(managerId, userId, opType, describe);
        room->addMessageItem(line);
        OnPublicChatNotify(line);
    }
}

// Only announces that something changed: the new values are not stored, and the notice of type
// 1001 carries no text.
void VMRoomWebClientManager::OnRoomPropertyChangedNotify(int64_t roomId, const std::string& topic,
    const std::string& salutatory, const std::string& extPassword, bool extLocked, bool extEnabled)
{
    (void)topic; (void)salutatory; (void)extPassword; (void)extLocked; (void)extEnabled;
    auto notice = std::make_shared<VMPublicNoticeMessageItem>(roomId, 0, 1001, std::string());
    if (auto room = model::currentRoom())
        room->addMessageItem(notice);
    OnPublicChatNotify(notice);
}

// Property 0 switches flowers and 1 public chat; the room keeps the new value and the text says
// which way it went. Another property leaves the text empty, but its notice is still made.
void VMRoomWebClientManager::OnRoomStateChangedNotify(int64_t roomId, int32_t propType, bool value)
{
    auto room = model::currentRoom();
    std::string text;
    if (propType == 0) {
        if (room)
            room->allowFlowers = value;
        text = value ? localized("ROOM_WEBCLICT_TEXT25", "开启了献花功能") : localized("ROOM_WEBCLICT_TEXT26", "关闭了献花功能");
    } else if (propType == 1) {
        if (room)
            room->allowPublicChat = value;
        text = value ? localized("ROOM_WEBCLICT_TEXT23", "开启了公聊功能") : localized("ROOM_WEBCLICT_TEXT24", "关闭了公聊功能");
    }
    // The property number serves as the notice type, so these notices carry 0 or 1 where
    // operations use their own numbers.
    auto notice = std::make_shared<VMPublicNoticeMessageItem>(roomId, 0, propType, text);
    if (room)
        room->addMessageItem(notice);
    OnPublicChatNotify(notice);
}
