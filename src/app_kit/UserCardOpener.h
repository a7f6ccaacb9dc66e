// The user card (the live room builds it) as the home and user-center
// screens open it: a search row, a web page's "showuserinfo://" link, the
// lists of followed users. The app shell installs the real opener at
// start-up, tests a recording one; without one, opening logs and does
// nothing. Main thread only. The room's own screens open the card directly
// (live_room/VMDirectUserInfoOpener.h), where the shell points this one.
#pragma once

#include <functional>
#include <memory>

namespace ui {
class UIViewController;
}
class VMUserItem;

namespace UserCardOpener {

struct Card {
    // The screen the card pushes its follow-up screens onto.
    ui::UIViewController* parentController = nullptr;
    bool isInRoom = false;
    // The card's follow button may also unfollow.
    bool noFollowEnable = false;
    std::shared_ptr<VMUserItem> item;
    // Told the follow state after the card changed it.
    std::function<void(bool isFollow)> onFollowChange;
};

using Opener = std::function<void(const Card&)>;
// An empty opener removes the installed one.
void setOpener(Opener opener);
// A card without an item opens nothing.
void open(const Card& card);

} // namespace UserCardOpener
