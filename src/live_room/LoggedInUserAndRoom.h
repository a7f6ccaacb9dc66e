// The logged-in user and the room they are in, as the room screen's files
// read them. Main thread.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"

#include <memory>
#include <mutex>

namespace logged_in_user_and_room {

inline std::shared_ptr<VMCurrentUserItem> loggedInUser()
{
    return VMWebClientManager::defaultWebClient().currentUserItem();
}

inline std::shared_ptr<VMCurrentRoomItem> currentRoom()
{
    const auto user = loggedInUser();
    return user ? user->currentRoomItem() : nullptr;
}

// The current room's anchor, read under its user-list lock; nullptr outside
// a room.
inline std::shared_ptr<VMUserItem> roomAnchor()
{
    const auto room = currentRoom();
    if (!room)
        return nullptr;
    std::scoped_lock hold(room->userListLock);
    return room->anchorUserItem;
}

} // namespace logged_in_user_and_room
