// The screens of other pieces that the home tab opens: the room screen (from
// a list entry or a web page's room link); the user card and the shared web
// page screen are app_kit/UserCardOpener.h and app_kit/WebPageOpener.h. The
// app shell installs the real openers at start-up; tests install recording
// ones. Without one, opening logs and does nothing. Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class UIViewController;
}
class VMUserItem;

namespace HomeOpeners {

// A new room screen for one room, as a viewer. What is unset stays the room
// screen's own (the web-page home hands only the room dictionary).
struct Room {
    nlohmann::json roomIPInfo = nlohmann::json::object();
    std::shared_ptr<VMUserItem> yeUserItem;
    std::optional<int32_t> type;
    std::optional<std::string> pullUrl;
    // Told to the room screen after it is presented; the room screen keeps it
    // without owning it and never reads it.
    ui::UIViewController* webHomeCtrl = nullptr;
};
// Presents the room screen over `presenter` inside its own navigation
// controller and answers that navigation controller (nullptr when nothing
// was presented).
using RoomOpener = std::function<std::shared_ptr<ui::UIViewController>(ui::UIViewController& presenter, const Room& room)>;
void setRoomOpener(RoomOpener opener);
std::shared_ptr<ui::UIViewController> openRoom(ui::UIViewController& presenter, const Room& room);

} // namespace HomeOpeners
