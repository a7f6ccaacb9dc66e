// `rooms` on the home tab, as a person reads it: the hot list's cells from
// the top down, a page at a time, each room's title, anchor and "人在看"
// count as its cell shows them; then back to the top. A room's cell shows
// its number ("房间号：N") or, for a live, its title and anchor, which name
// the room among those the site lists.
#include "ConsoleDriver.h"

#include "ConsoleOutput.h"
#include "ConsoleScreens.h"
#include "ConsoleTouch.h"

#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITableViewCell.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <map>

namespace {

constexpr std::chrono::milliseconds kListWait{15000};
constexpr const char* kWatching = "人在看";
constexpr const char* kRoomNumber = "房间号：";

void labelTexts(ui::UIView& view, std::vector<std::string>& texts)
{
    if (view.isHidden())
        return;
    if (auto* label = dynamic_cast<ui::UILabel*>(&view); label && !label->text().empty())
        texts.push_back(label->text());
    for (const auto& child : view.subviews())
        labelTexts(*child, texts);
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A room's cell: a row of the list that shows how many watch it.
bool isRoomCell(ui::UIView& view)
{
    if (!view.as<ui::UITableViewCell>())
        return false;
    std::vector<std::string> texts;
    labelTexts(view, texts);
    return std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return endsWith(text, kWatching); });
}

// The title a cell shows for the room (its number when it has none).
std::string shownTitle(const XXHomeObj& room) { return room.title.empty() ? std::to_string(room.ID) : room.title; }

// The listed room a cell shows: the one of the number it shows, or else of
// the title and anchor it shows (not one read already).
std::shared_ptr<XXHomeObj> roomShown(const std::vector<std::string>& texts,
                                     const std::vector<std::shared_ptr<XXHomeObj>>& listed,
                                     const std::map<int64_t, std::string>& read)
{
    const auto shows = [&texts](const std::string& text) {
        return !text.empty() && std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    const std::string lead = kRoomNumber;
    for (const auto& text : texts)
        if (text.compare(0, lead.size(), lead) == 0)
            for (const auto& room : listed)
                if (room && std::to_string(room->ID) == text.substr(lead.size()))
                    return room;
    for (const auto& room : listed) {
        if (!room || read.count(room->ID) || !shows(shownTitle(*room)))
            continue;
        const auto anchor = room->user();
        // A live's cell shows a nameless anchor as a blank.
        if (shows(anchor && !anchor->name().empty() ? anchor->name() : std::string(" ")))
            return room;
    }
    return nullptr;
}

// The list a finger scrolls on the home tab: the table of the first room
// cell a finger can reach.
ui::UITableView* homeList()
{
    ui::UIWindow* window = ConsoleTouch::keyWindow();
    ui::UIView* cell = window ? ConsoleTouch::reachableWhere(*window, [](ui::UIView& v) { return isRoomCell(v); })
                              : nullptr;
    for (ui::UIView* v = cell ? cell->superview() : nullptr; v; v = v->superview())
        if (auto* table = dynamic_cast<ui::UITableView*>(v))
            return table;
    return nullptr;
}

} // namespace

struct ConsoleDriver::RoomsRead {
    // Room id → the line its cell gave, in the order met.
    std::map<int64_t, std::string> lines;
    std::vector<int64_t> order;
};

void ConsoleDriver::roomsOnScreen(RoomList listed)
{
    ConsoleScreens::shared().showHome();
    auto read = std::make_shared<RoomsRead>();
    auto atEnd = std::make_shared<bool>(false);
    pollUntil(
        [read, atEnd, listed = std::move(listed)] {
            ui::UITableView* list = homeList();
            if (!list)
                return false;
            for (const auto& cell : list->visibleCells()) {
                if (!cell || !isRoomCell(*cell))
                    continue;
                std::vector<std::string> texts;
                labelTexts(*cell, texts);
                const auto room = roomShown(texts, listed, read->lines);
                if (!room || read->lines.count(room->ID))
                    continue;
                // The cell's own words: the room's title, its anchor's name
                // and the count before "人在看".
                const auto shows = [&texts](const std::string& text) {
                    return !text.empty() && std::find(texts.begin(), texts.end(), text) != texts.end();
                };
                std::string watching = "?";
                for (const auto& text : texts)
                    if (const auto at = text.rfind(kWatching); at != std::string::npos && at + std::string(kWatching).size() == text.size())
                        watching = text.substr(0, at);
                const auto anchor = room->user();
                const std::string name = anchor && shows(anchor->name()) ? anchor->name() : std::string("?");
                read->lines[room->ID] = std::to_string(room->ID) + " \"" + (shows(room->title) ? room->title : "?")
                                        + "\" by " + name + ", " + watching + " watching";
                read->order.push_back(room->ID);
            }
            // A page further down, as a finger turns it, until the list ends.
            const double page = list->bounds().height();
            const double lowest =
                std::max(-list->contentInset().top, list->contentSize().height + list->contentInset().bottom - page);
            if (list->contentOffset().y >= lowest) {
                *atEnd = true;
                list->setContentOffset(ui::Point{list->contentOffset().x, -list->contentInset().top});
                return true;
            }
            list->setContentOffset(ui::Point{list->contentOffset().x, std::min(lowest, list->contentOffset().y + page)});
            return false;
        },
        kListWait,
        [this, read](bool) {
            if (read->order.empty()) {
                console::event("error", "rooms: the home tab shows no rooms");
                return done();
            }
            for (int64_t id : read->order)
                console::event("room", read->lines[id]);
            console::event("rooms", std::to_string(read->order.size()) + " live");
            ConsoleScreens::shared().show(ConsoleScreens::Screen::RoomList);
            done();
        });
}
