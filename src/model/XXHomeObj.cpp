/*
 * An entry's identity rests on its anchor alone, and setting an anchor also passes the profile on
 * to the user cache.
 */
#include "model/XXHomeObj.h"

#include "model/VMUserItem.h"
#include "model/XXUserCacheManager.h"

bool XXHomeObj::isEqual(const XXHomeObj& other) const
{
    const int64_t mine = m_user ? m_user->ID : 0;
    const int64_t theirs = other.m_user ? other.m_user->ID : 0;
    return mine == theirs;
}

void XXHomeObj::setUser(std::shared_ptr<VMUserItem> user)
{
    m_user = std::move(user);
    // Tests the member because the move has emptied the parameter; null just clears the anchor.
    if (m_user)
        XXUserCacheManager::instance().updateUser(m_user);
}
