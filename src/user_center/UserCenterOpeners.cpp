#include "user_center/UserCenterOpeners.h"

#include "platform/Log.h"

namespace UserCenterOpeners {

namespace {

UserCardOpener& userCardOpener()
{
    static UserCardOpener opener;
    return opener;
}

} // namespace

void setUserCardOpener(UserCardOpener opener) { userCardOpener() = std::move(opener); }

void openUserCard(const UserCard& card)
{
    if (!card.item)
        return;
    if (auto& opener = userCardOpener())
        opener(card);
    else
        VLOG_INFO("user center: no user card opener installed");
}

} // namespace UserCenterOpeners
