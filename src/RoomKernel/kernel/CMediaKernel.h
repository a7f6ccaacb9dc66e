// The mic requests behind IMediaKernel: each fills one record from its
// arguments and the own user id and sends it through the room kernel. No
// state of its own; called on the host's threads.
#pragma once

#include <cstdint>

#include "RoomKernel/interface/IMediaKernel.h"
#include "RoomKernel/kernel/IRoomKernel.h"

class CMediaKernel : public IMediaKernel, public IRoomKernel {
public:
    explicit CMediaKernel(IRoomKernelService* apService) : IRoomKernel(apService) {}

    int32_t ApplyMic() override;
    int32_t ManageMic(int64_t ai64TargetUserId, int16_t asType, uint8_t abyMicIndex) override;
    int32_t InsertMicOrder(int64_t ai64TargetUserId, uint8_t abyPosition) override;
    int32_t StopSpeak() override;
    int32_t ChangeMicTime(uint8_t abyMinutes, uint8_t abyMicIndex) override;
    int32_t ManageMicState(uint8_t abyMicIndex, int16_t asType, int16_t asState) override;
    int32_t Request5421(uint8_t abyValue1, uint8_t abyValue2, uint8_t abyValue3) override;
    int32_t Request5411(int64_t ai64Value) override;
    int32_t Request5403(int16_t asValue, uint8_t abyValue) override;
    void SendSpeakerInfo(const RKN_STRU_SPEAKER_INFO* apSpeaker) override;
    int32_t Request5330(int64_t ai64TargetUserId) override;
    int32_t Request5331(int64_t ai64Value) override;
    int32_t Request5333(int64_t ai64Value) override;
    int32_t Request5542(int32_t aiValue, int16_t asValue) override;
    int32_t CloseVipWatching(int64_t ai64WatcherUserId, uint8_t abyMicIndex) override;
    int32_t ApplyWatchVip(int64_t ai64VipUserId) override;

private:
    int64_t OwnUserId();
    template <class R>
    int32_t Send(R& arRecord);
};
