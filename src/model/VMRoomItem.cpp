/*
 * Fills a room from an id and name, from a recommendation element, or from a theme element with
 * its picture node. Each constructor resets the fields through initBase() and then sets what its
 * source provides, so the rest keep their empty values. The comparison gives list screens their
 * order.
 */
#include "model/VMRoomItem.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "model/ModelContext.h"
#include "model/TextFormat.h"
#include "platform/XPath.h"

#include <algorithm>

namespace {

int32_t intAttribute(const platform::XmlNode& element, const char* key)
{
    return VMNSNULLCategory::intValue(nlohmann::json(element.attribute(key)));
}

int64_t longAttribute(const platform::XmlNode& element, const char* key)
{
    return VMNSNULLCategory::longLongValue(nlohmann::json(element.attribute(key)));
}

} // namespace

VMRoomItem::VMRoomItem()
{
    initBase();
}

VMRoomItem::VMRoomItem(int64_t roomId, std::string roomName)
{
    initBase();
    // Room 123 gets the image host followed by "/upload/activities/123.jpg".
    picURL = model::activityImageHost() + model::format("/upload/activities/%lld.jpg", {roomId});
    ID = roomId;
    name = std::move(roomName);
}

VMRoomItem::VMRoomItem(const platform::XmlNode& element)
{
    initBase();
    ID = longAttribute(element, "id");
    name = VMStringCategory::currentAppLocatiString(std::string_view(element.attribute("name")));
    maxUser = intAttribute(element, "max_users");
    picURL = element.attribute("pic");
    curUser = intAttribute(element, "usercount");
    // The property is a bit mask and only bit 1 decides the lock: 3 & 2 is 2, locked; 5 & 2 is 0,
    // open.
    isLock = (intAttribute(element, "property") & 2) != 0;
    isRecommend = true;
    isHide = false;
}

// Does not read a lock state, so isLock stays false until VMRoomThemeItem::setRoomAnyamicInfoArray
// sets it.
VMRoomItem::VMRoomItem(const platform::XmlNode& element, const platform::XmlNode& pic)
{
    initBase();
    ID = longAttribute(element, "id");
    name = VMStringCategory::currentAppLocatiString(std::string_view(element.attribute("name")));
    maxUser = intAttribute(element, "max_users");
    themeID = longAttribute(element, "dynamic_node");
    picURL = pic.text;
    // Line breaks in the node's text would otherwise become part of the URL.
    picURL.erase(std::remove(picURL.begin(), picURL.end(), '\n'), picURL.end());
    curUser = intAttribute(element, "usercount");
    isRecommend = false;
}

// Leaves ID untouched, so calling this on a filled room empties it but keeps its id.
void VMRoomItem::initBase()
{
    themeID = 0;
    name.clear();
    adress.clear();
    password.clear();
    picURL.clear();
    maxUser = 0;
    curUser = 0;
    port = 0;
    isLock = false;
    ipString.clear();
    isHide = false;
    isSupport = false;
    isRecommend = false;
    position.clear();
}

// Leaves adress, position, isHide and isSupport as they were, and clears isRecommend even when the
// source room is recommended.
void VMRoomItem::initWithRoomItem(const VMRoomItem& room)
{
    ID = room.ID;
    themeID = room.themeID;
    name = room.name;
    password = room.password;
    picURL = room.picURL;
    maxUser = room.maxUser;
    curUser = room.curUser;
    port = room.port;
    isLock = room.isLock;
    ipString = room.ipString;
    isRecommend = false;
}

int VMRoomItem::sortRoomListSelector(const VMRoomItem& other) const
{
    // The lock outranks the audience: an open room with 5 users comes before a locked one with
    // 900. Between two open rooms with 80 and 20 users, the one with 80 comes first.
    if (isLock != other.isLock)
        return isLock ? 1 : -1;
    if (curUser != other.curUser)
        return curUser > other.curUser ? -1 : 1;
    return 0;
}

std::string VMRoomItem::description() const
{
    return model::format("%lld,Name-%@", {ID, name});
}

std::string VMRoomItem::idString() const
{
    return std::to_string(ID);
}
