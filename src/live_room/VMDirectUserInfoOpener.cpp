#include "live_room/VMDirectUserInfoOpener.h"

#include "app_kit/InstalledOpener.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"

namespace VMDirectUserInfoOpener {

namespace {

InstalledOpener<void(const Request&)>& installed()
{
    static InstalledOpener<void(const Request&)> opener("user card: no card to open");
    return opener;
}

} // namespace

void open(const Request& request)
{
    if (!request.item)
        return;
    // A card opened from a room never lies over the room's gift panel, whose
    // target it would leave unclear: the panel closes first (the card's own
    // gift button opens it again for the card's user).
    if (auto* room = dynamic_cast<VMDirectSeedingCtrl*>(request.parentController); room && room->coverView())
        room->coverView()->closeGiftPanel();
    installed().open(request);
}

void setOpener(Opener opener) { installed().install(std::move(opener)); }

void setDefaultOpener(Opener opener) { installed().installDefault(std::move(opener)); }

} // namespace VMDirectUserInfoOpener
