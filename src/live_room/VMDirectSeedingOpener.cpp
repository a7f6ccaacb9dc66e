/*
 * Builds a room screen, fills it and presents it inside its own navigation controller, having
 * first written the shared flags in VMTempData that tell a viewer's entry from a broadcast. The
 * viewer's path copies the list entry into the screen and sends the login; the anchor's path
 * leaves the current room and hands the new screen no entry data.
 */
#include "live_room/VMDirectSeedingOpener.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/UIViewControllerHUD.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "web_api/ReplyReading.h"

namespace VMDirectSeedingOpener {

namespace {

int32_t roomKind(const nlohmann::json& entry)
{
    // A kind out of 32 bits (1e300 included) is as good as missing.
    return ReplyReading::integer32(ReplyReading::member(entry, "stype"));
}

void present(ui::UIViewController& presenter, const std::shared_ptr<VMDirectSeedingCtrl>& room)
{
    presenter.presentViewController(ui::make<BSNavigationController>(room), true);
}

} // namespace

std::shared_ptr<VMDirectSeedingCtrl> openViewerRoom(ui::UIViewController& presenter, const ViewerEntry& viewer,
                                                    std::weak_ptr<VMRoomWebClientDelegate> openerDelegate)
{
    const int32_t kind = roomKind(viewer.entry);
    // A kind of 0 gives false and every other number gives true, so an entry with "stype" 3 sets
    // the flag.
    VMTempData::instance().iRoomType = kind != 0;
    VMTempData::instance().isMine = false;
    auto room = ui::make<VMDirectSeedingCtrl>();
    room->setRoomIPInfo(viewer.entry);
    room->setYeUserItem(viewer.anchor);
    room->setType(kind);
    room->setPullUrl(viewer.pullUrl);
    room->setWebHomeCtrl(viewer.webHomeCtrl);
    // The login goes out and the opener holds the delegate role before the
    // room screen appears and takes it over.
    auto& services = LiveRoomServices::shared();
    const bool sent = services.liveZovuUserLoginRoom(viewer.entry);
    services.setRoomDelegate(std::move(openerDelegate));
    if (!sent) {
        HUD::hideLoading(presenter);
        HUD::zovuToast(presenter, "网络异常");
    }
    present(presenter, room);
    return room;
}

std::shared_ptr<VMDirectSeedingCtrl> openAnchorRoom(ui::UIViewController& presenter)
{
    const auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // A user object whose ID is 0 counts as a visitor too. The test comes before the logout and
    // the flags, so a refused call leaves the current room and the shared state as they were.
    if (!user || user->ID == 0)
        return nullptr;
    LiveRoomServices::shared().LogOutRoom();
    VMTempData::instance().isMine = true;
    VMTempData::instance().iRoomType = true;
    auto room = ui::make<VMDirectSeedingCtrl>();
    present(presenter, room);
    return room;
}

} // namespace VMDirectSeedingOpener
