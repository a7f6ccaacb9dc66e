// The slow half of a received chat line: the illegal-word check and the
// message item, filed in the current room and handed to the screen. Made on
// the kernel thread, run once on the room client's chat queue (lines run in
// the order they arrived).
#pragma once

#include <cstdint>
#include <string>

class VMRoomWebClientManager;

class VMRoomChatMessageOperation {
public:
    VMRoomChatMessageOperation(int32_t chatType, int64_t fromId, int64_t toId, std::string mood, std::string control,
        std::string content);

    void main(VMRoomWebClientManager& client);

    int32_t chatType = 0;
    int64_t IDFrom = 0;
    int64_t IDTo = 0;
    std::string mood;
    std::string control;
    std::string content;
};
