// The two upward callbacks of the transfer hub: every received datagram not
// consumed inside the transfer (to the RTP session), and statistics and
// alerts (to the engine's owner). They run on the thread that raised them
// (receive or time work thread) and must not block for long.
#pragma once

#include <cstdint>

namespace cohost {

// (user, bytes, length, sender address text, sender port, is-inter flag)
using RTPDataProc = int (*)(void* apUser, const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                            uint8_t abyIsInter);
// (user, message type, message)
using MediaMsgProc = void (*)(void* apUser, int aiType, void* apMessage);

// Media message types.
enum MediaMessageType : int {
    MEDIA_MSG_CHANNEL_STATS = 2,
    MEDIA_MSG_NO_MEDIA = 4,      // message: int64_t frames received in the last window
    MEDIA_MSG_RECEIVER_REPORT = 6,
    MEDIA_MSG_PACKET_COUNTERS = 8,
};

} // namespace cohost
