// What the web API needs of the room client, which sits above it: the
// viewer's login into a room dictionary of a room list (the room switch, on a
// background queue), and the end of the classic room address lookup (main
// thread). The room service installs its implementation when it binds to the
// room kernel; without one the switch sends no login and the lookup's end
// reaches nobody.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

class VMRoomLoginLink {
public:
    virtual ~VMRoomLoginLink() = default;

    // Leaves the current room and starts the login into this one, with a new
    // current room item and its anchor; false when nothing was started.
    virtual bool liveZovuUserLoginRoom(const nlohmann::json& room) = 0;

    // The looked-up address is in the logged-in user's current room: enter it.
    virtual void enterRoom() {}
    // The address answer was unusable.
    virtual void onGetRoomLoginInfoFailed(const std::string& text) { (void)text; }
    // The lookup failed; told to the room client's screen.
    virtual void OnLoginRoomFailed(int32_t code, const std::string& text) { (void)code; (void)text; }

    // The installed room client, not owned; null when none.
    static std::shared_ptr<VMRoomLoginLink> shared();
    static void setShared(std::weak_ptr<VMRoomLoginLink> link);
};
