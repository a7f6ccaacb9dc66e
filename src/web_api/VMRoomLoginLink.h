// What the room switch of the web API needs of the room client, which sits
// above it: the viewer's login into a room dictionary of a room list. The
// room service installs its implementation when it binds to the room kernel;
// without one the switch sends no login. Called on a background queue.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>

class VMRoomLoginLink {
public:
    virtual ~VMRoomLoginLink() = default;

    // Leaves the current room and starts the login into this one, with a new
    // current room item and its anchor; false when nothing was started.
    virtual bool liveZovuUserLoginRoom(const nlohmann::json& room) = 0;

    // The installed room client, not owned; null when none.
    static std::shared_ptr<VMRoomLoginLink> shared();
    static void setShared(std::weak_ptr<VMRoomLoginLink> link);
};
