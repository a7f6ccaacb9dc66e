// The logged-in user: a user item with the credentials of the login and the
// room he is in. Held by the web API core as its current user; the room is
// replaced as a whole (entering, leaving) from the kernel thread or the main
// thread, and readers take their own reference to it.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "model/VMUserItem.h"

#include <memory>
#include <mutex>
#include <string>

class VMCurrentRoomItem;
class VMRoomItem;

class VMCurrentUserItem : public VMUserItem, public VMCurrentUserLink {
public:
    VMCurrentUserItem();
    ~VMCurrentUserItem() override;

    // The room the user is in; nullptr outside rooms.
    std::shared_ptr<VMCurrentRoomItem> currentRoomItem() const;
    void setCurrentRoomItem(std::shared_ptr<VMCurrentRoomItem> room);
    // A fresh current room for the room being entered; the previous one is released.
    void setUpCurrentRoomItemWithRoomItem(const VMRoomItem& room);

    std::string password() const override;
    void setPassword(std::string password);
    void saveCurrentUserLogIn() override;

private:
    mutable std::mutex m_lock;
    std::shared_ptr<VMCurrentRoomItem> m_currentRoomItem;
    std::string m_password;
};
