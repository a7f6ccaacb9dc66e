// The anchor's identity check, asked for by the pre-live panel: the popup
// goes on the application's window, over everything.
#include "live_room/VMDirectSeedingCtrl.h"

#include "live_room/XXPersonAuthView.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

void VMDirectSeedingCtrl::addUserAuth()
{
    auto popup = ui::make<XXPersonAuthView>(view().frame());
    popup->setParentController(weak_from_this());
    if (ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow())
        window->addSubview(popup);
}
