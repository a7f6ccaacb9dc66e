// The mic requests of the room protocol (interface id 200): applying for and
// managing mics and the mic order, stopping speaking, announcing one's own
// speaker formats, VIP mic watching and a few user-to-user media requests.
// Called on the host's threads; each request packs one record and queues it
// on the room socket.
#pragma once

#include <cstdint>

#include "RoomKernel/interface/RKNSinkStructs.h"

class IMediaKernel {
public:
    enum { INTERFACE_ID = 200 };

    // Each answers what sending the record answered, or the packed length
    // when nothing was sent.
    virtual int32_t ApplyMic() = 0;
    virtual int32_t ManageMic(int64_t ai64TargetUserId, int16_t asType, uint8_t abyMicIndex) = 0;
    virtual int32_t InsertMicOrder(int64_t ai64TargetUserId, uint8_t abyPosition) = 0;
    virtual int32_t StopSpeak() = 0;
    virtual int32_t ChangeMicTime(uint8_t abyMinutes, uint8_t abyMicIndex) = 0;
    virtual int32_t ManageMicState(uint8_t abyMicIndex, int16_t asType, int16_t asState) = 0;
    virtual int32_t Request5421(uint8_t abyValue1, uint8_t abyValue2, uint8_t abyValue3) = 0;
    virtual int32_t Request5411(int64_t ai64Value) = 0;
    virtual int32_t Request5403(int16_t asValue, uint8_t abyValue) = 0;
    // One speaker entry: its audio and video go out only when their flags
    // are set, and nothing after the speaker id when that is 0.
    virtual void SendSpeakerInfo(const RKN_STRU_SPEAKER_INFO* apSpeaker) = 0;
    virtual int32_t Request5330(int64_t ai64TargetUserId) = 0;
    virtual int32_t Request5331(int64_t ai64Value) = 0;
    virtual int32_t Request5333(int64_t ai64Value) = 0;
    virtual int32_t Request5542(int32_t aiValue, int16_t asValue) = 0;
    virtual int32_t CloseVipWatching(int64_t ai64WatcherUserId, uint8_t abyMicIndex) = 0;
    virtual int32_t ApplyWatchVip(int64_t ai64VipUserId) = 0;

protected:
    ~IMediaKernel() = default;
};
