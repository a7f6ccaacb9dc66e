// How a room screen is opened, for the app shell to install where the other
// pieces' screens open rooms: as a viewer from a list entry (a home list, the
// followed list, the user card) or as the anchor from the tab bar's live
// button. The opener writes the room-entry flags before the screen exists,
// sends the viewer's room login before the screen takes the delegate roles,
// then presents the screen inside a new navigation controller. Main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace ui {
class UIViewController;
}
class VMDirectSeedingCtrl;
class VMRoomWebClientDelegate;
class VMUserItem;

namespace VMDirectSeedingOpener {

struct ViewerEntry {
    // The room-list entry ("roomid", "stype", "url", "ip", ...).
    nlohmann::json entry;
    // The anchor as the list knows him (the followed list has none).
    std::shared_ptr<VMUserItem> anchor;
    // The pull address (absent: the entry's "url").
    std::optional<std::string> pullUrl;
    // The home screen, when it is the opener.
    ui::UIViewController* webHomeCtrl = nullptr;
};

// Opens the entry's room over `presenter` as a viewer. `openerDelegate` (the
// opening screen) becomes the room service's delegate until the room screen
// takes the role; when the login cannot be sent (no network) the opener's
// loading indicator is hidden and "网络异常" is toasted. The screen is
// presented either way, as the opening screens do.
std::shared_ptr<VMDirectSeedingCtrl> openViewerRoom(ui::UIViewController& presenter, const ViewerEntry& entry,
                                                    std::weak_ptr<VMRoomWebClientDelegate> openerDelegate = {});

// The anchor's broadcast over `presenter` (the window's root); nothing for a
// visitor (no logged-in user).
std::shared_ptr<VMDirectSeedingCtrl> openAnchorRoom(ui::UIViewController& presenter);

} // namespace VMDirectSeedingOpener
