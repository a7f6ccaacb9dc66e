/*
 * Supplies the screens behind the openers that the home, user center, live room and shared kit
 * modules call, which keeps those modules free of the screen classes. After install(), a request
 * is either translated and passed to another opener, pushed on the given navigation controller, or
 * presented as a room inside a navigation controller of its own. The room openers return that
 * wrapper, or null when the presentation did not happen, so callers can tell the outcome.
 */
#include "app/shell/AppScreenOpeners.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UserCardOpener.h"
#include "app_kit/WebPageOpener.h"
#include "home/HomeOpeners.h"
#include "karaoke_screens/XXAPMController.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/XXAPMOpener.h"
#include "live_room/XXComplainOpener.h"
#include "platform/ui/UINavigationController.h"
#include "user_center/UserCenterOpeners.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "user_center/XXComplainViewCtrl.h"

#include <utility>

namespace AppScreenOpeners {

namespace {

// Translates the shared kit's card into the live room's request, field by field. A field added to
// both types must be copied here too, or it is lost on the way.
VMDirectUserInfoOpener::Request cardRequest(const UserCardOpener::Card& card)
{
    VMDirectUserInfoOpener::Request request;
    request.parentController = card.parentController;
    request.isInRoom = card.isInRoom;
    request.noFollowEnable = card.noFollowEnable;
    request.item = card.item;
    request.onFollowChange = card.onFollowChange;
    return request;
}

} // namespace

void install()
{
    UserCardOpener::setOpener([](const UserCardOpener::Card& card) { VMDirectUserInfoOpener::open(cardRequest(card)); });
    WebPageOpener::setOpener(&VMCommonWebViewCtrl::open);
    // The room's music tool: the accompaniment list over the room.
    XXAPMOpener::setOpener([](ui::UINavigationController& navigation) {
        navigation.pushViewController(ui::make<XXAPMController>(), true);
    });
    // A collected room: only its dictionary and type reach the room screen.
    UserCenterOpeners::setRoomOpener([](ui::UIViewController& presenter, const UserCenterOpeners::Room& entry) {
        auto room = ui::make<VMDirectSeedingCtrl>();
        room->setRoomIPInfo(entry.roomIPInfo);
        room->setType(entry.type);
        auto nav = ui::make<BSNavigationController>(room);
        presenter.presentViewController(nav, true);
        // A missing presenting controller after the call means the presenter did not take the
        // screen; the empty pointer reports that, and the unshown room is released with its
        // wrapper.
        if (!nav->presentingViewController())
            return std::shared_ptr<ui::UIViewController>();
        return std::static_pointer_cast<ui::UIViewController>(nav);
    });
    // The user card's report button.
    XXComplainOpener::setOpener([](ui::UINavigationController& navigation, int64_t userId) {
        auto report = ui::make<XXComplainViewCtrl>();
        report->setUserID(userId);
        navigation.pushViewController(report, true);
    });
    // Unlike the user center's opener, this one receives optional values. An absent user item,
    // type or pull address leaves the room's own initial value in place, and those present are set
    // before the room is presented.
    HomeOpeners::setRoomOpener([](ui::UIViewController& presenter, const HomeOpeners::Room& entry) {
        auto room = ui::make<VMDirectSeedingCtrl>();
        room->setRoomIPInfo(entry.roomIPInfo);
        if (entry.yeUserItem)
            room->setYeUserItem(entry.yeUserItem);
        // The type is tested for presence, not for its value, so an explicit 0 is still passed on.
        if (entry.type)
            room->setType(*entry.type);
        if (entry.pullUrl)
            room->setPullUrl(entry.pullUrl);
        auto nav = ui::make<BSNavigationController>(room);
        presenter.presentViewController(nav, true);
        if (!nav->presentingViewController())
            return std::shared_ptr<ui::UIViewController>();
        // Set only once the room is really presented, so a refused presentation leaves no link to
        // the web home controller.
        room->setWebHomeCtrl(entry.webHomeCtrl);
        return std::static_pointer_cast<ui::UIViewController>(nav);
    });
}

// Forwards the observer so that the shell can follow room claims without including the room
// screen's header.
void setRoomClaimObserver(std::function<void()> observer)
{
    VMDirectSeedingCtrl::setRoomClaimObserver(std::move(observer));
}

} // namespace AppScreenOpeners
