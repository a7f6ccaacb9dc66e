#include "model/VMCurrentUserItem.h"

#include "model/VMCurrentRoomItem.h"

VMCurrentUserItem::VMCurrentUserItem()
{
    // A logged-in user is neither a guest nor known to have a camera until the
    // login says so.
    isGuest = false;
    hasCamera = false;
}

VMCurrentUserItem::~VMCurrentUserItem() = default;

std::shared_ptr<VMCurrentRoomItem> VMCurrentUserItem::currentRoomItem() const
{
    std::lock_guard lock(m_lock);
    return m_currentRoomItem;
}

void VMCurrentUserItem::setCurrentRoomItem(std::shared_ptr<VMCurrentRoomItem> room)
{
    std::shared_ptr<VMCurrentRoomItem> previous;
    {
        std::lock_guard lock(m_lock);
        previous = std::exchange(m_currentRoomItem, std::move(room));
    }
    // The old room (and all its lists) goes outside the lock.
}

void VMCurrentUserItem::setUpCurrentRoomItemWithRoomItem(const VMRoomItem& room)
{
    setCurrentRoomItem(std::make_shared<VMCurrentRoomItem>(room));
}

std::string VMCurrentUserItem::password() const
{
    std::lock_guard lock(m_lock);
    return m_password;
}

void VMCurrentUserItem::setPassword(std::string password)
{
    std::lock_guard lock(m_lock);
    m_password = std::move(password);
}

void VMCurrentUserItem::saveCurrentUserLogIn()
{
    // The saved-accounts list and the saved login come with the account
    // records of the logged-in user; nothing to save before them.
}
