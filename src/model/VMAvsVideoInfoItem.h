// Video format of one user's mic stream with the stream's channel id on the
// media server. Filled by the room service on the kernel thread; the mic media
// service reads the channel id. No lock.
#pragma once

#include "model/VMBaseItem.h"

#include <cstdint>

class VMAvsVideoInfoItem : public VMBaseItem {
public:
    uint8_t mbyCodecType = 0;
    uint8_t mbyFramePerSecond = 0;
    int16_t mwFrameWidth = 0;
    int16_t mwFrameHeight = 0;
    int16_t mwBitCount = 0;
    uint64_t mulChannelID = 0;
};
