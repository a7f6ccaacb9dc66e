// What the pre-live panel's owner (the live-room screen) adopts so that a room
// allocation can start the anchor's broadcast. The web API holds it weakly and
// reads it when the allocation answers, on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>

class VMRoomItem;

class VMDirectReadyViewDelegate {
public:
    virtual ~VMDirectReadyViewDelegate() = default;
    // The allocated room (the title and place the anchor gave) and the
    // allocation reply ("roomid", the "ip" server list ...).
    virtual void startPlayWithRoomItem(const std::shared_ptr<VMRoomItem>& roomItem, const nlohmann::json& info)
    {
        (void)roomItem;
        (void)info;
    }
};
