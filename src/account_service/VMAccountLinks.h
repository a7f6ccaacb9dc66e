// What the account client needs of the room client, a service beside it that
// it may not link: binding the room kernel, opening the message-push
// connection, leaving a room and handing profile changes on. The app shell
// installs the real link over VMRoomWebClientManager; tests install a
// recording one. Called on the main thread.
#pragma once

#include <cstdint>
#include <string>

class VMAccountRoomLink {
public:
    virtual ~VMAccountRoomLink() = default;
    virtual void createRoomObject() = 0;
    virtual void ConnectMps() = 0;
    virtual void LogOutRoom() = 0;
    // The room client is in a room.
    virtual bool isSuc() const = 0;
    virtual void reConnectionRoom(double seconds) = 0;
    virtual void setUserInfo() = 0;
    virtual void modifyUserInfoWithType(int32_t type, const std::string& value) = 0;
};
