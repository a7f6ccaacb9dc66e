/*
 * Forwards the web API's room switch to the room client, looked up anew on each call; without a
 * client, calls do nothing and a login returns false.
 */
#include "room_service/RoomLoginLink.h"

#include "room_service/VMRoomWebClientManager.h"

bool RoomLoginLink::liveZovuUserLoginRoom(const nlohmann::json& room)
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    return client && client->liveZovuUserLoginRoom(room);
}

void RoomLoginLink::enterRoom()
{
    if (auto client = VMRoomWebClientManager::defaultWebClient())
        client->enterRoom();
}

void RoomLoginLink::onGetRoomLoginInfoFailed(const std::string& text)
{
    if (auto client = VMRoomWebClientManager::defaultWebClient())
        client->onGetRoomLoginInfoFailed(text);
}

void RoomLoginLink::OnLoginRoomFailed(int32_t code, const std::string& text)
{
    // This failure goes straight to the client's delegate, on the calling thread, and is dropped
    // when there is none.
    if (auto client = VMRoomWebClientManager::defaultWebClient())
        if (auto screen = client->delegate())
            screen->OnLoginRoomFailed(code, text);
}

void RoomLoginLink::install()
{
    // Built once, so repeated installs set the same link.
    static const auto link = std::make_shared<RoomLoginLink>();
    VMRoomLoginLink::setShared(link);
}
