/*
 * Passes requests to show a room on to an opener installed at run time, so callers here need not
 * know the room screen; install it before the first openRoom.
 */
#include "home/HomeOpeners.h"

#include "app_kit/InstalledOpener.h"

namespace HomeOpeners {

namespace {

InstalledOpener<std::shared_ptr<ui::UIViewController>(ui::UIViewController&, const Room&)>& roomOpener()
{
    // Built on first use, so installing works however early it happens.
    static InstalledOpener<std::shared_ptr<ui::UIViewController>(ui::UIViewController&, const Room&)> opener(
        "home: no room opener installed");
    return opener;
}

} // namespace

void setRoomOpener(RoomOpener opener) { roomOpener().install(std::move(opener)); }

std::shared_ptr<ui::UIViewController> openRoom(ui::UIViewController& presenter, const Room& room)
{
    return roomOpener().open(presenter, room);
}

} // namespace HomeOpeners
