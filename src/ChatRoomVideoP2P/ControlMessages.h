// The two messages the control session sends the media server, in the byte
// layout the server reads (little-endian, no padding). Each writes itself
// into a caller's buffer and answers its length, or -1 when the buffer is
// too small. Plain records; one thread each.
#pragma once

#include <cstdint>

namespace cohost {

enum ControlMessageType : uint16_t {
    MSG_EXIT_RQ = 30,
    MSG_CHANGE_RECV_STATE = 100,
};

// The user leaves: 14 bytes.
struct STRU_EXIT_RQ {
    uint16_t wType = MSG_EXIT_RQ;
    int64_t i64UserID = 0;
    uint32_t uExitValue = 0;

    int32_t Serialize(uint8_t* apBuffer, uint32_t auCapacity);
};

// Which stream of a mic the user receives: 30 bytes.
struct STRU_CHANGE_RECV_STATE {
    uint16_t wType = MSG_CHANGE_RECV_STATE;
    int64_t i64UserID = 0;
    uint32_t uMicIndex = 0;
    uint32_t uChannel = 0;    // 0 when the mic's channel is unknown
    uint32_t uMediaType = 0;  // 1 audio, 2 video
    uint32_t uState = 0;      // 0 stop receiving, 1 receive
    uint32_t uSequence = 0;   // per (mic, media type), counts from 1

    int32_t Serialize(uint8_t* apBuffer, uint32_t auCapacity);
};

} // namespace cohost
