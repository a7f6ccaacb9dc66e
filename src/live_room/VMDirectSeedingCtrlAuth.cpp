// The anchor's identity check, asked for by the pre-live panel.
#include "live_room/VMDirectSeedingCtrl.h"

#include "platform/Log.h"

void VMDirectSeedingCtrl::addUserAuth()
{
    // The phone check popup is not part of this client yet: the panel stays
    // ready and the anchor cannot start until the server marks him checked.
    VLOG_INFO("addUserAuth: identity check required");
}
