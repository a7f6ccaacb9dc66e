// How the user card is opened: from the room's audience strip, anchor head,
// chat-line links, danmaku heads and mic list, and (through app_kit's
// UserCardOpener, which the app shell points here) from the home and
// user-center lists and web pages. The card is a plain view added to the
// application window above every screen. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ui {
class UIViewController;
}
class VMUserItem;

namespace VMDirectUserInfoOpener {

struct Request {
    // The screen the card acts for (pushes the report screen, presents rooms).
    ui::UIViewController* parentController = nullptr;
    // Inside a live room: no room entry from the avatar, a private follow line.
    bool isInRoom = false;
    // The lists of the user center and the search may unfollow from the card.
    bool noFollowEnable = false;
    // Told the follow state after the card changed it.
    std::function<void(bool isFollow)> onFollowChange;
    std::shared_ptr<VMUserItem> item;
};

using Opener = std::function<void(const Request&)>;

// Shows the card for `request.item`; a request without an item does nothing.
void open(const Request& request);

// Replaces what `open` does (tests record; the card installs itself as the
// default). An empty opener restores the default.
void setOpener(Opener opener);

// The card's own opening, installed as the default once it exists.
void setDefaultOpener(Opener opener);

} // namespace VMDirectUserInfoOpener
