// A room as the room lists, the search answers and the recommendation lists
// describe it: id, name, picture, capacity and audience, the room server's
// address and a few flags. Built on the thread that handles the list reply and
// read by the screens; no lock.
#pragma once

#include "model/VMBaseItem.h"

#include <cstdint>
#include <string>

namespace platform {
struct XmlNode;
}

class VMRoomItem : public VMBaseItem {
public:
    VMRoomItem();
    // initWithRoomID:roomName: a recommended room with its activity picture.
    VMRoomItem(int64_t roomId, std::string roomName);
    // initWithXML: an element of a room-list answer (recommendation list).
    explicit VMRoomItem(const platform::XmlNode& element);
    // initWithXML:pic: an element of a theme's room list and its picture node.
    VMRoomItem(const platform::XmlNode& element, const platform::XmlNode& pic);

    void initBase();

    // Two rooms are equal when their ids are.
    bool isEqual(const VMRoomItem& other) const { return ID == other.ID; }
    // Unlocked rooms first, then the larger audience: -1 the receiver first,
    // 1 the other first, 0 equal. A strict weak ordering.
    int sortRoomListSelector(const VMRoomItem& other) const;

    std::string description() const;
    std::string idString() const;

    int64_t ID = 0;
    int64_t themeID = 0;
    std::string name;
    std::string adress;
    std::string password;
    std::string picURL;
    int32_t maxUser = 0;
    int32_t curUser = 0;
    int32_t port = 0;
    bool isLock = false;
    std::string ipString;          // the room server's host
    bool isHide = false;
    bool isSupport = false;
    bool isRecommend = false;
    std::string position;

protected:
    // initWithRoomItem: the fields that describe the room, without initBase.
    void initWithRoomItem(const VMRoomItem& room);
};
