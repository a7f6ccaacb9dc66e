#include "home/HomeOpeners.h"

#include "platform/Log.h"

namespace HomeOpeners {

namespace {

UserCardOpener& userCardOpener()
{
    static UserCardOpener opener;
    return opener;
}

WebPageOpener& webPageOpener()
{
    static WebPageOpener opener;
    return opener;
}

RoomOpener& roomOpener()
{
    static RoomOpener opener;
    return opener;
}

} // namespace

void setUserCardOpener(UserCardOpener opener) { userCardOpener() = std::move(opener); }

void openUserCard(const UserCard& card)
{
    if (!card.item)
        return;
    if (auto& opener = userCardOpener())
        opener(card);
    else
        VLOG_INFO("home: no user card opener installed");
}

void setWebPageOpener(WebPageOpener opener) { webPageOpener() = std::move(opener); }

void openWebPage(ui::UIViewController& from, const std::string& title, const std::string& url)
{
    if (auto& opener = webPageOpener())
        opener(from, title, url);
    else
        VLOG_INFO("home: no web page opener installed");
}

void setRoomOpener(RoomOpener opener) { roomOpener() = std::move(opener); }

std::shared_ptr<ui::UIViewController> openRoom(ui::UIViewController& presenter, const Room& room)
{
    if (auto& opener = roomOpener())
        return opener(presenter, room);
    VLOG_INFO("home: no room opener installed");
    return nullptr;
}

} // namespace HomeOpeners
