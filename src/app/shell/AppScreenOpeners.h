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

// Called on the main thread as soon as a room screen has been presented, in
// the same pass: the room's first records reach that screen from the next
// pass on, so whoever must hear them beside it (the console) is told before
// any can come. One observer; nullptr removes it.
void setRoomPresentedObserver(std::function<void()> observer);

} // namespace AppScreenOpeners
