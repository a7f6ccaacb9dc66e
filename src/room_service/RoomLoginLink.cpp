#include "room_service/RoomLoginLink.h"

#include "room_service/VMRoomWebClientManager.h"

bool RoomLoginLink::liveZovuUserLoginRoom(const nlohmann::json& room)
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    return client && client->liveZovuUserLoginRoom(room);
}

void RoomLoginLink::install()
{
    static const auto link = std::make_shared<RoomLoginLink>();
    VMRoomLoginLink::setShared(link);
}
