#include "model/VMCurrentRoomItem.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/WQExtension.h"
#include "model/ModelContext.h"
#include "model/TextFormat.h"
#include "model/VMAVSInfoItem.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

VMCurrentRoomItem::VMCurrentRoomItem(const VMRoomItem& room)
{
    initWithRoomItem(room);
    initBase();
}

VMCurrentRoomItem::~VMCurrentRoomItem()
{
    VLOG_DEBUG("%s", "");
    // The lists release their items with the members; logged on the way out too.
    VLOG_DEBUG("%s", "");
}

void VMCurrentRoomItem::initBase()
{
    avsInfoList.clear();
    roomIPInfo = nlohmann::json::object();
    currentMicIndex = 1;
    userList.clear();
    fansList.clear();
    micOrderList.clear();
    publicMessageList.clear();
    privatePhoneMessageList.clear();
    privateMessageList.clear();
    speakerMessageList.clear();
    chatVerifyURL.clear();
    micList.clear();
    salutatory.clear();
    topic.clear();
    allowFlowers = true;
    isSucGetGiftList = false;
    sourceGiftList.clear();
    allowPublicChat = true;
    recentUserList.clear();
    managerUserList.clear();
    anchorUserList.clear();
    anchorUserList.reserve(10);
    phoneUserList.clear();
    phoneUserList.reserve(10);
    currentGifTopType = 0;
    defaultToGiftUser = 0;
    defaultToGiftCount = 0;
    defaultToGiftItem.reset();
}

void VMCurrentRoomItem::setValusWithToken(int32_t newToken, int32_t roomState, int64_t roomProperty,
    std::string newTopic, std::string newSalutatory)
{
    VLOG_INFO("room token %d", static_cast<int>(Roomtoken));
    Roomtoken = static_cast<uint32_t>(newToken);
    allowFlowers = (roomState & 1) != 0;
    allowPublicChat = (roomState & 2) != 0;
    state = roomState;
    property = roomProperty;
    topic = std::move(newTopic);
    salutatory = std::move(newSalutatory);
}

void VMCurrentRoomItem::setValueWithDic(const nlohmann::json& dic)
{
    using WQExtension::objectForKey;
    ipString = VMNSNULLCategory::stringValue(objectForKey(dic, "ip"));
    port = VMNSNULLCategory::intValue(objectForKey(dic, "port"));
    isLock = VMNSNULLCategory::boolValue(objectForKey(dic, "lock"));
    name = VMStringCategory::currentAppLocatiString(objectForKey(dic, "roomName"));
}

std::string VMCurrentRoomItem::navTitle() const
{
    return model::format("%@(%lld)", {name, ID});
}

void VMCurrentRoomItem::sendPrivateTipMessage(const std::shared_ptr<VMBaseMessageItem>&)
{
}

std::shared_ptr<VMUserItem> VMCurrentRoomItem::userItemWithId(int64_t userId)
{
    if (auto me = model::loggedInUser(); me && me->ID == userId)
        return me;
    std::lock_guard lock(userListLock);
    for (const auto& user : userList)
        if (user && user->ID == userId)
            return user;
    return nullptr;
}

std::optional<std::string> VMCurrentRoomItem::nameWithID(int64_t userId)
{
    if (userId == 0)
        return platform::Bundle::main().localizedString("FLOWER_MESSAGE16", "所有人");
    if (auto me = model::loggedInUserId(); me && *me == userId)
        return platform::Bundle::main().localizedString("FLOWER_MESSAGE15", "我");
    std::lock_guard lock(userListLock);
    for (const auto& user : userList) {
        if (user && user->ID == userId) {
            if (user->name().empty())
                return std::nullopt;
            return user->name();
        }
    }
    return std::nullopt;
}

int32_t VMCurrentRoomItem::photoNumWithID(int64_t userId)
{
    auto user = userItemWithId(userId);
    // The stored number: asking the user's own getter would come back here for a -1.
    return user ? user->storedPhoneNum() : 0;
}
