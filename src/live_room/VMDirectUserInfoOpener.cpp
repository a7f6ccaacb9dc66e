#include "live_room/VMDirectUserInfoOpener.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "platform/Log.h"

namespace VMDirectUserInfoOpener {

namespace {

struct Handlers {
    Handler installed;
    Handler fallback;
};

Handlers& handlers()
{
    static Handlers instance;
    return instance;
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
    auto& h = handlers();
    if (h.installed) {
        h.installed(request);
        return;
    }
    if (h.fallback) {
        h.fallback(request);
        return;
    }
    VLOG_INFO("user card: no card to open");
}

void setHandler(Handler handler)
{
    handlers().installed = std::move(handler);
}

void setDefaultHandler(Handler handler)
{
    handlers().fallback = std::move(handler);
}

} // namespace VMDirectUserInfoOpener
