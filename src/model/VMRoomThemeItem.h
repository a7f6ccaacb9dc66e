// One node ("theme") of the room tree with the rooms under it, its recommended
// rooms and its audience. Built from the room-tree XML by the logged-in user,
// refilled in place by later room-list and dynamic-info replies, read by the
// list screens; all on the thread that handles the replies (the main thread),
// no lock. Changes are announced to the web client's delegate on the main thread.
#pragma once

#include "platform/KeyedArchive.h"
#include "platform/XPath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMRoomItem;

class VMRoomThemeItem : public platform::Codable {
public:
    VMRoomThemeItem() = default;
    // initWithXML: a node of the room tree.
    explicit VMRoomThemeItem(const platform::XmlNode& element);

    // Rebuilds the rooms from the room elements, each paired by position with
    // a picture entry set beforehand (a missing picture leaves the room's empty).
    void setRoomListArray(const std::vector<platform::XmlNode>& rooms);
    void setRoomListRecommentArray(const std::vector<platform::XmlNode>& rooms);
    // Audience counts and locks of the rooms named by "id".
    void setRoomAnyamicInfoArray(const std::vector<platform::XmlNode>& infos);
    void setRoomListArrayPic(std::vector<platform::XmlNode> pictures) { roomListArrayPic = std::move(pictures); }
    void addRoomItemAtRoomList(std::shared_ptr<VMRoomItem> room);

    // 1 when the other theme's order is smaller, -1 when larger, 0 when equal.
    int sortWithDispOrder(const VMRoomThemeItem& other) const;
    std::string description() const;

    std::string className() const override { return "VMRoomThemeItem"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    int64_t fatherID = 0;
    int64_t rootID = 0;
    int64_t nodeID = 0;
    bool isHide = false;
    int32_t nodeLevel = 0;
    int32_t dispOrder = 0;
    std::string nodeName;
    std::string picUrl;
    std::vector<std::shared_ptr<VMRoomItem>> roomList;
    std::vector<std::shared_ptr<VMRoomItem>> roomListRecommentArray;
    int32_t firstLockRoomIndex = 0;
    int64_t onlinePeopleNum = 0;
    std::vector<platform::XmlNode> roomListArray;
    std::vector<platform::XmlNode> roomListArrayPic;
    std::vector<platform::XmlNode> roomAnyamicInfoArray;

private:
    // Tells the web client's delegate on the main thread.
    void notifyRoomListRefresh() const;
};
