// For a fuzz target of replies the web core reads for a logged-in user: as
// offlineWithOwnHome, with user 1001 logged in. Called once, before the first
// input; answers the user, for a target that puts more on him.
#pragma once

#include "OfflineHome.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"

#include <memory>
#include <string>

// User 1001 logged in afresh, with nothing on his lists; for a target whose
// replies add to them, so that they do not grow from one input to the next.
inline std::shared_ptr<VMCurrentUserItem> logInFreshUser()
{
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = 1001;
    VMWebClientManager::defaultWebClient().setCurrentUserItem(user);
    return user;
}

inline std::shared_ptr<VMCurrentUserItem> offlineWithUserLoggedIn(const std::string& name)
{
    offlineWithOwnHome(name);
    return logInFreshUser();
}
