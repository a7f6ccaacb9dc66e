// The room client's entry and delegate as the screens need them (the home
// lists and the web-page home, the collected rooms), behind one interface so
// that a screen's tests can put a recording client in its place. The default
// is the process's room client (VMRoomWebClientManager). Main thread only.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>

class VMRoomWebClientDelegate;

class RoomClientEntry {
public:
    virtual ~RoomClientEntry() = default;
    // NO at once, sending nothing, without a network.
    virtual bool liveZovuUserLoginRoom(const nlohmann::json& room) = 0;
    virtual void setDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate) = 0;
    virtual std::shared_ptr<VMRoomWebClientDelegate> delegate() const = 0;

    // nullptr restores the default.
    static void install(std::shared_ptr<RoomClientEntry> client);
    static RoomClientEntry& current();
};
