// The datagram transfer of the engine's format: builds the PT 104 control
// messages and the PT 110 echo-requested datagrams, answers echo requests,
// and runs the receive loop that sorts every datagram (RTCP raw upward,
// PT 0-109 as frames upward, echoes to the resend manager, echo-requested
// data through the duplicate filter). Threads as CDataTransfer.
#pragma once

#include "QXVideo/RTPSession/CDataTransfer.h"
#include "QXVideo/RTPSession/CRTP_DataFrame.h"

namespace cohost {

class CRTPDataTransfer : public CDataTransfer {
public:
    enum {
        RECEIVE_CAPACITY = 1536,  // payload capacity of the receive frame
        RECEIVE_LIMIT = 1152,     // the longest datagram accepted
        ECHO_REQUEST_EXTENSION = 4, // profile and length of an empty extension
        PT_USER_DATA = 104,
        PT_LOST_PACKET = 105,
        PT_SESSION_DATA = 106,
        PT_ECHO = 110,
        ECHO_PROFILE = 1,
    };

    using CDataTransfer::CDataTransfer;
    ~CRTPDataTransfer() override;

    int OnSendDataNeedEcho(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                           uint8_t abyIsInter, const SendOptions* apOptions) override;
    int OnSendUserData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                       uint8_t abyIsInter, const SendOptions* apOptions) override;
    void Close() override;
    void PacketRecvProc() override;
    int SendEcho(uint16_t ausSequence, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) override;

    // Sorts one received datagram (already in aFrame's buffer, aiLen bytes).
    // The receive loop calls it; tests and the fuzz target call it directly.
    void HandleDatagram(CRTP_DataFrame& aFrame, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter);

private:
    int BuildAndSend(int aiPayloadType, const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                     uint8_t abyIsInter, const SendOptions* apOptions);

    CRTP_DataFrame moRecvFrame{RECEIVE_CAPACITY};
};

} // namespace cohost
