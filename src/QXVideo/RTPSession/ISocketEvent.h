// What the datagram transfer hands upward, on its receive thread: engine
// datagrams (PT 0 to 109) as frames, standard RTCP as raw bytes.
#pragma once

#include <cstdint>

namespace cohost {

class CRTP_DataFrame;

class ISocketEvent {
public:
    virtual ~ISocketEvent() = default;
    virtual void OnRecvRtpData(CRTP_DataFrame& aFrame, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) = 0;
    virtual void OnRecvData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) = 0;
};

} // namespace cohost
