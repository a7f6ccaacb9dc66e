/*
 * Gives callers the installed client if there is one, else a stateless adapter that looks up the
 * room client on each call. The slot has no lock, which is why everything here stays on one
 * thread.
 */
#include "room_service/RoomClientEntry.h"

#include "room_service/VMRoomWebClientManager.h"

namespace {

class ProcessRoomClient : public RoomClientEntry {
public:
    bool liveZovuUserLoginRoom(const nlohmann::json& room) override
    {
        auto client = VMRoomWebClientManager::defaultWebClient();
        // A missing room client gives false, the same answer as a login that was not sent.
        return client && client->liveZovuUserLoginRoom(room);
    }
    void setDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate) override
    {
        if (auto client = VMRoomWebClientManager::defaultWebClient())
            client->setDelegate(std::move(delegate));
    }
    std::shared_ptr<VMRoomWebClientDelegate> delegate() const override
    {
        auto client = VMRoomWebClientManager::defaultWebClient();
        return client ? client->delegate() : nullptr;
    }
};

std::shared_ptr<RoomClientEntry>& installed()
{
    static std::shared_ptr<RoomClientEntry> client;
    return client;
}

} // namespace

// Drops the slot's hold on the previous client, so a reference from current() must not be kept
// across this call.
void RoomClientEntry::install(std::shared_ptr<RoomClientEntry> client) { installed() = std::move(client); }

RoomClientEntry& RoomClientEntry::current()
{
    static ProcessRoomClient process;
    if (auto& client = installed())
        return *client;
    return process;
}
