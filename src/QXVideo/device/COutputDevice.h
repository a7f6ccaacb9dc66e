// The playing end of a receive channel: takes the mic's frames from the
// channel on a thread of its own, decodes them with the channel's codec and
// hands the result to the frame callback. The channel and codec are not
// owned; the callback may be replaced while the device runs (it is called
// under the device's callback mutex).
#pragma once

#include <cstdint>
#include <mutex>

#include "QXVideo/device/STRU_CALLBACK_FRAME.h"

namespace cohost {

class CCodec;
class CRecvChannel;

class COutputDevice {
public:
    virtual ~COutputDevice() = default;

    virtual int32_t OpenDevice() = 0;
    virtual int32_t CloseDevice() = 0;
    virtual void SetFrameCallback(FrameCallbackProc apProc, void* apUser)
    {
        std::lock_guard<std::mutex> lock(moCallbackMutex);
        mpDrawProc = apProc;
        mpUserPara = apUser;
    }

    void SetRecvChannel(CRecvChannel* apChannel) { mpRecvChannel = apChannel; }
    void SetCodec(CCodec* apCodec) { mpCodec = apCodec; }
    void SetChannelID(uint32_t auId) { muChannelId = auId; }
    uint32_t GetChannelID() const { return muChannelId; }
    void SetState(uint32_t auState) { muState = auState; }
    uint32_t GetState() const { return muState; }

protected:
    uint32_t MicIndex() const;
    // Calls the callback with the frame; answers 0 when none is set.
    int32_t Deliver(STRU_CALLBACK_FRAME& arFrame);

    std::mutex moCallbackMutex;
    FrameCallbackProc mpDrawProc = nullptr;
    void* mpUserPara = nullptr;
    CRecvChannel* mpRecvChannel = nullptr;
    CCodec* mpCodec = nullptr;
    uint32_t muChannelId = 0;
    uint32_t muState = 0;
};

} // namespace cohost
