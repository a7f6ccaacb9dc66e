// The logged-in user as the user center's screens read it. Main thread.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"

#include <cstdint>
#include <memory>

namespace logged_in_user {

inline std::shared_ptr<VMCurrentUserItem> me() { return VMWebClientManager::defaultWebClient().currentUserItem(); }

// 0 while nobody is logged in.
inline int64_t myId()
{
    const auto user = me();
    return user ? user->ID : 0;
}

} // namespace logged_in_user
