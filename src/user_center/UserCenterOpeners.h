// The screens of other pieces that the user center opens: the user card
// (from a web page's "showuserinfo://" link and the user lists). The app
// shell installs the real opener at start-up; tests install a recording one.
// Without one, opening logs and does nothing. Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace ui {
class UIViewController;
}
class VMUserItem;

namespace UserCenterOpeners {

struct UserCard {
    // The screen the card pushes its follow-up screens onto.
    ui::UIViewController* parentController = nullptr;
    bool isInRoom = false;
    // The card's follow button may also unfollow.
    bool noFollowEnable = false;
    std::shared_ptr<VMUserItem> item;
};
using UserCardOpener = std::function<void(const UserCard&)>;
void setUserCardOpener(UserCardOpener opener);
void openUserCard(const UserCard& card);

} // namespace UserCenterOpeners
