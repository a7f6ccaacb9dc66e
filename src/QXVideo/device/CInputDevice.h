// The source end of a send channel: takes the client's captured frames on the
// thread that sends them (under the session's send-channel lock) and hands
// them, encoded where needed, to the channel. Neither the codec nor the
// channel is owned.
#pragma once

#include <cstdint>

#include "QXVideo/device/STRU_CALLBACK_FRAME.h"

namespace cohost {

class CCodec;
class CSendChannel;

class CInputDevice {
public:
    virtual ~CInputDevice() = default;

    virtual int32_t OpenDevice() = 0;
    virtual int32_t CloseDevice() = 0;
    virtual void SetChannelID(uint64_t au64ChannelId) { mu64ChannelId = au64ChannelId; }
    virtual uint64_t GetChannelID() const { return mu64ChannelId; }
    virtual void SetFrameCallback(FrameCallbackProc apProc, void* apUser)
    {
        mpDrawProc = apProc;
        mpUserPara = apUser;
    }
    virtual void SetCodec(CCodec* apCodec) { mpCodec = apCodec; }
    virtual void SetSendChannel(CSendChannel* apChannel) { mpSendChannel = apChannel; }
    // Follows the capability set: 1 while the peer accepts this codec.
    virtual void SetSendEnable(bool abEnable) { mbSendEnable = abEnable; }
    virtual int32_t Reserved1() { return 1; }
    virtual void Reserved2() {}

    bool IsClosed() const { return mbClosed; }
    bool IsSendEnabled() const { return mbSendEnable; }

protected:
    FrameCallbackProc mpDrawProc = nullptr;
    void* mpUserPara = nullptr;
    CSendChannel* mpSendChannel = nullptr;
    uint64_t mu64ChannelId = 0;
    CCodec* mpCodec = nullptr;
    bool mbClosed = false;
    bool mbSendEnable = true;
};

} // namespace cohost
