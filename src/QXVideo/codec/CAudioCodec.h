// An audio codec: a codec that is told its PCM format before it opens.
// Same threading as CCodec.
#pragma once

#include "QXVideo/codec/CCodec.h"

namespace cohost {

class CAudioCodec : public CCodec {
public:
    virtual void SetFormatInfo(uint32_t auBitRate, uint32_t auSamplesPerSec, uint16_t awChannels,
                               uint16_t awBitsPerSample)
    {
    }
};

} // namespace cohost
