// The shell's side of the openers the home and user-center libraries declare:
// their user cards become the room's real card, their web pages the shared
// web page screen, the home's room entries the real room screen in its own
// navigation controller, the room's music tool the accompaniment list.
// Called once at launch, on the main thread, after the card has installed
// itself.
#pragma once

#include <functional>

namespace AppScreenOpeners {

void install();

// Tells observer, on the main thread, each time a room screen claims the
// room client, whichever road the screen came by (see
// VMDirectSeedingCtrl::setRoomClaimObserver): the console hears the room
// through the shell, never by reaching into the screen. nullptr removes it.
void setRoomClaimObserver(std::function<void()> observer);

} // namespace AppScreenOpeners
