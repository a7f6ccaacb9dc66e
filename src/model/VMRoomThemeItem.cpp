/*
 * Keeps the rooms of one theme node in step with the replies and announces each change on the main
 * loop. Pictures must be set before setRoomListArray(), which pairs them with rooms while
 * rebuilding the list. Dynamic info then updates those rooms in place, so it has no effect on
 * rooms not yet listed. The archive holds only the node's own fields, so a restored theme has no
 * rooms until a reply fills them.
 */
#include "model/VMRoomThemeItem.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "model/TextFormat.h"
#include "model/VMRoomItem.h"
#include "platform/MainLoop.h"

namespace {

// Runs during static initialization; the name has to equal the one className() returns. The comma
// expression only provides a value to initialize the constant with.
const bool registeredVMRoomThemeItem = (platform::registerClass<VMRoomThemeItem>("VMRoomThemeItem"), true);

nlohmann::json text(const platform::XmlNode& element, const char* key)
{
    return nlohmann::json(element.attribute(key));
}

} // namespace

VMRoomThemeItem::VMRoomThemeItem(const platform::XmlNode& element)
{
    nodeID = VMNSNULLCategory::longLongValue(text(element, "id"));
    nodeName = VMStringCategory::currentAppLocatiString(std::string_view(element.attribute("name")));
    dispOrder = VMNSNULLCategory::intValue(text(element, "order"));
    picUrl = model::imageHost() + model::format("/qx/client/treeicon/mobile%@.png", {element.attribute("icon")});
    onlinePeopleNum = VMNSNULLCategory::intValue(text(element, "usercount"));
}

void VMRoomThemeItem::setRoomListArray(const std::vector<platform::XmlNode>& rooms)
{
    // The list gets new room objects, so a pointer kept from the old list no longer receives
    // updates.
    roomList.clear();
    const platform::XmlNode noPicture;
    for (size_t i = 0; i < rooms.size(); ++i) {
        // With three rooms and two pictures, index 2 fails the check and the third room takes the
        // empty node.
        const auto& picture = i < roomListArrayPic.size() ? roomListArrayPic[i] : noPicture;
        roomList.push_back(std::make_shared<VMRoomItem>(rooms[i], picture));
    }
    notifyRoomListRefresh();
}

void VMRoomThemeItem::setRoomListRecommentArray(const std::vector<platform::XmlNode>& rooms)
{
    roomListRecommentArray.clear();
    for (const auto& element : rooms)
        roomListRecommentArray.push_back(std::make_shared<VMRoomItem>(element));
    notifyRoomListRefresh();
}

void VMRoomThemeItem::setRoomAnyamicInfoArray(const std::vector<platform::XmlNode>& infos)
{
    // Matches by id in roomList only; an unknown id is skipped, and the recommended rooms and
    // onlinePeopleNum stay unchanged. There is no break, so entries sharing an id are all updated.
    for (const auto& info : infos) {
        const int64_t roomId = VMNSNULLCategory::longLongValue(text(info, "id"));
        for (const auto& room : roomList) {
            if (room && room->ID == roomId) {
                room->curUser = VMNSNULLCategory::intValue(text(info, "count"));
                room->isLock = VMNSNULLCategory::boolValue(text(info, "lock"));
            }
        }
    }
    // The task captures a copy of the id instead of this, because the theme may be gone when the
    // main loop runs it.
    const int64_t node = nodeID;
    // The room lists are public: whoever is logged in when they land sees them.
    platform::MainLoop::main().post(platform::sessionFree([node] {
        if (auto delegate = VMWebClientManager::defaultWebClient().delegate())
            delegate->OnUpdateRoomDynamicInfoView(node);
    }));
}

void VMRoomThemeItem::notifyRoomListRefresh() const
{
    const int64_t node = nodeID;
    platform::MainLoop::main().post(platform::sessionFree([node] {
        if (auto delegate = VMWebClientManager::defaultWebClient().delegate())
            delegate->OnRoomListRefresh(node);
    }));
}

void VMRoomThemeItem::addRoomItemAtRoomList(std::shared_ptr<VMRoomItem> room)
{
    if (!room)
        return;
    // Has to precede the move below, which empties the pointer.
    onlinePeopleNum += room->curUser;
    roomList.push_back(std::move(room));
}

int VMRoomThemeItem::sortWithDispOrder(const VMRoomThemeItem& other) const
{
    // Comparing instead of subtracting avoids overflow for orders far apart.
    if (other.dispOrder < dispOrder)
        return 1;
    if (other.dispOrder > dispOrder)
        return -1;
    return 0;
}

std::string VMRoomThemeItem::description() const
{
    return model::format("ID-%lld,nodeName-%@,picURL-%@,roomCount-%d",
        {nodeID, nodeName, picUrl, static_cast<int>(roomList.size())});
}

void VMRoomThemeItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    // These keys must match the ones in initWithCoder(). The parent and root ids, the level and
    // the room vectors are not written.
    coder.encodeInt64("nodeID", nodeID);
    coder.encodeBool("isHide", isHide);
    coder.encodeInt32("dispOrder", dispOrder);
    coder.encodeString("nodeName", nodeName);
    coder.encodeString("picUrl", picUrl);
    coder.encodeInt64("onlinePeopleNum", onlinePeopleNum);
}

void VMRoomThemeItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    (void)registeredVMRoomThemeItem;
    // Overwrites just the six archived fields; the others keep the values the object already has.
    nodeID = coder.decodeInt64("nodeID");
    isHide = coder.decodeBool("isHide");
    dispOrder = coder.decodeInt32("dispOrder");
    nodeName = coder.decodeString("nodeName");
    picUrl = coder.decodeString("picUrl");
    onlinePeopleNum = coder.decodeInt64("onlinePeopleNum");
}
