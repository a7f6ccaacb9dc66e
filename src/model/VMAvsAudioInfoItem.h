// Audio format of one user's mic stream with the stream's channel id on the
// media server. Filled by the room service on the kernel thread; the mic media
// service reads the channel id. No lock.
#pragma once

#include "model/VMBaseItem.h"

#include <cstdint>

class VMAvsAudioInfoItem : public VMBaseItem {
public:
    uint8_t mbyCodecType = 0;
    int64_t mlSamplesPerSec = 0;
    uint16_t mwKBitsPerSec = 0;
    uint8_t mbyChannels = 0;
    uint8_t mbyBitsPerSample = 0;
    uint64_t mulChannelID = 0;
};
