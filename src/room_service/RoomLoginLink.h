// The room client as the web API's room switch reaches it: the viewer's login
// into a room of the swipe list goes to the one room client. Installed when
// the room client binds to the kernel; called on a background queue.
#pragma once

#include "web_api/VMRoomLoginLink.h"

class RoomLoginLink : public VMRoomLoginLink {
public:
    bool liveZovuUserLoginRoom(const nlohmann::json& room) override;
    void enterRoom() override;
    void onGetRoomLoginInfoFailed(const std::string& text) override;
    void OnLoginRoomFailed(int32_t code, const std::string& text) override;

    // Makes the process's link the web API's; it lives until exit.
    static void install();
};
