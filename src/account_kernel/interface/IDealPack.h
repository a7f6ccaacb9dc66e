// The receive dispatcher's face: one received record in, its handler run.
// Called on the thread that runs the kernel's tasks.
#pragma once

#include <cstdint>

class IDealPack {
public:
    virtual ~IDealPack() = default;
    // 0 for an unknown id, else the handler's result.
    virtual int32_t Deal(const uint8_t* apData, uint16_t awLen, uint16_t awMsgId, uint16_t awSequence,
                         int64_t ai64UserId, const char* apHost, uint16_t awPort) = 0;
};
