// One outgoing chat line: the illegal-word check, the room's public-chat
// switch, the send, then the local echo filed in the room and shown, and the
// result for the screen. The room protocol has no answer for a chat line, so
// the echo waits until the room server's TCP has acknowledged the line's
// bytes (a round trip on a healthy link): a line said into a connection gone
// silent would otherwise show as said and be lost. A line the kernel does not
// take (no room connection), or whose connection ends before it arrived, is
// not shown, and its result is 1001, or 3 when it was a private line to a
// user not in the room. Made on the caller's thread, run once on the room
// client's chat queue (lines reach the kernel in the order they were typed,
// and are acknowledged, so shown, in that order); nothing waits meanwhile.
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
