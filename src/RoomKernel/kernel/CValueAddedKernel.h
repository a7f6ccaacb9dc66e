// The paid and social requests behind IValueAddedKernel: gifts, gift lists,
// the loudspeaker and likes. Each fills one record from its arguments and the
// own user id and sends it through the room kernel. No state of its own;
// called on the host's threads.
#pragma once

struct cJSON;

#include <cstdint>

#include "RoomKernel/interface/IValueAddedKernel.h"
#include "RoomKernel/kernel/IRoomKernel.h"

class CValueAddedKernel : public IValueAddedKernel, public IRoomKernel {
public:
    explicit CValueAddedKernel(IRoomKernelService* apService) : IRoomKernel(apService) {}

    int32_t SendGift(int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName, int32_t aiCount) override;
    void SendGiftList(int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName, int32_t aiCount,
                      uint8_t abyFlag, const char* apNote) override;
    int32_t SendLoudSpeaker(uint8_t abyType, const char* apContent, const char* apControl) override;
    int32_t SendLike() override;

private:
    int64_t OwnUserId();
    template <class R>
    int32_t Send(R& arRecord);
    int32_t SendJson(uint16_t aiId, const cJSON* apObject);
};
