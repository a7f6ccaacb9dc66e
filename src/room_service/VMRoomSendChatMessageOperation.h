// One outgoing chat line: the illegal-word check, the room's public-chat
// switch, the send, then the local echo filed in the room and shown at once
// and the result for the screen. A line the kernel does not take (no room
// connection) is not shown, and its result is 1001, or 3 when it was a
// private line to a user not in the room. Made on the caller's thread, run
// once on the room client's chat queue (lines reach the kernel in the order
// they were typed).
#pragma once

#include <cstdint>
#include <string>

class VMRoomWebClientManager;

class VMRoomSendChatMessageOperation {
public:
    VMRoomSendChatMessageOperation(int64_t chatType, int64_t ID, std::string content, bool isPublic);

    void main(VMRoomWebClientManager& client);

    int64_t chatType = 0;
    int64_t ID = 0;
    std::string content;
    bool isPublic = true;
};
