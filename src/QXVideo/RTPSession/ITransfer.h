// The transfer hub as the end point and the RTP session see it (see
// CTransfer). Called by the session's threads and the engine's callers.
#pragma once

#include "QXVideo/RTPSession/TransferCallbacks.h"

#include <cstdint>
#include <string>

namespace cohost {

class CRTP_DataFrame;

class ITransfer {
public:
    virtual ~ITransfer() = default;
    virtual uint16_t GetRtpBindedPort() = 0;
    virtual std::string GetLocalAddress() = 0;
    // The type decides what the untyped pointer must refer to: with MEDIA_MSG_NO_MEDIA it is an
    // int64_t frame count. A mismatch goes unnoticed by the compiler.
    virtual void SendMediaMsg(int aiType, void* apMessage) = 0;
    virtual int SendRtpData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, CRTP_DataFrame& aFrame) = 0;
    virtual int SendUserData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, const uint8_t* apData, int aiLen,
                             int aiCopies, int aiTries) = 0;
    // Data and length come first here, whereas SendUserData puts the address first.
    virtual int SendRawData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) = 0;
    virtual int AddEndpoint(int64_t aiEndpointID) = 0;
    virtual int SetEndpointIpAddr(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) = 0;
    virtual int RemoveEndPoint(int64_t aiEndpointID) = 0;
    virtual int AddRecvChannel(int64_t aiEndpointID, uint32_t auChannelID, uint8_t abyDeviceType, int aiLength, uint8_t abyReason) = 0;
    // The parameter types equal those of RemoveSendChannel, but the second byte is a reason here
    // and a device type there, so swapped calls still compile.
    virtual int RemoveRecvChannel(uint32_t auChannelID, uint8_t abyReason) = 0;
    virtual int AddSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, int aiLength) = 0;
    virtual int RemoveSendChannel(uint32_t auChannelID, uint8_t abyDeviceType) = 0;
    virtual void ReportP2PDataStatus(int aiLost, int aiType) = 0;
    // The user pointer comes back as the callback's first argument, on whichever thread raised the
    // message, so its target must outlive the registration.
    virtual void SetMediaMsgProc(MediaMsgProc apProc, void* apUser) = 0;
    virtual uint16_t GetSocksBindedPort() = 0;
};

} // namespace cohost
