// How the engine's datagrams leave: the datagram transfer's face towards the
// rings, the resend manager and the hub. Any thread may send; nothing here
// takes a lock of its own.
#pragma once

#include <cstdint>

namespace cohost {

// How an outgoing control datagram is repeated.
struct SendOptions {
    int32_t iCopies = 1;     // identical copies back to back, at the first send and each resend
    int32_t iTries = 1;      // resend budget; 2 or more asks the receiver for an echo
    int32_t iInterval = 800; // milliseconds between resends
};

class ISendPacket {
public:
    virtual ~ISendPacket() = default;
    // One datagram through the socket (straight to the destination when
    // is-inter is 1); the socket's result.
    virtual int OnSendData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) = 0;
    // A PT 110 datagram, echoed and resent per the options.
    virtual int OnSendDataNeedEcho(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                                   uint8_t abyIsInter, const SendOptions* apOptions) = 0;
    // A PT 104 control message, resent per the options.
    virtual int OnSendUserData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                               uint8_t abyIsInter, const SendOptions* apOptions) = 0;
    virtual void Close() = 0;
    virtual void PacketRecvProc() = 0;
    virtual int SendEcho(uint16_t ausSequence, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) = 0;
};

} // namespace cohost
