// The shell's side of the openers the home and user-center libraries declare:
// their user cards become the room's real card, their web pages the shared
// web page screen, the home's room entries the real room screen in its own
// navigation controller, the room's music tool the accompaniment list.
// Called once at launch, on the main thread, after the card has installed
// itself.
#pragma once

namespace AppScreenOpeners {

void install();

} // namespace AppScreenOpeners
