// The message-push frame: 03 | BE16 total length T | 00 00 | T - 6 payload
// bytes (not enciphered) | 07. No state; any thread.
#pragma once

#include <cstdint>

#include "RoomKernel/base/pack/NetPack/CNetPack.h"

class CNetPackMPS : public CNetPack {
public:
    enum { FRAME_OVERHEAD = 6 };

    // -1: payload longer than 2560 bytes or aiOutLen smaller than the frame.
    int32_t Pack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen) override;

    // -3 start marker; -4 T below 6 or a payload above 2560 bytes or aiOutLen;
    // -5 end marker.
    int32_t Unpack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen,
                   int32_t& aiFrameLen) override;
};
