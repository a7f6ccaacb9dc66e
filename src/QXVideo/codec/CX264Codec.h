// The older H.264 wrapper (codec type 10). Its codec library is loaded at run
// time and no such library exists on this system, so it never opens; it is
// kept so a channel asking for type 10 fails cleanly. Any thread.
#pragma once

#include "QXVideo/codec/CCodec.h"

namespace cohost {

class CX264Codec : public CCodec {
public:
    CX264Codec() { mu64Kind |= KIND_X264; }
    ~CX264Codec() override = default;

    void SetFrameSize(int32_t aiWidth, int32_t aiHeight, int32_t aiBitCount);
    int32_t Open(int32_t aiMode) override;
    int32_t Close() override;
    int32_t DeCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity, int32_t& aiOutLen,
                    int32_t aiFlag) override;
    int32_t EnCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity, int32_t& aiOutLen,
                    int32_t& arKeyFlag) override;
    int32_t GetFrameSize(int32_t& aiWidth, int32_t& aiHeight, int32_t& aiBitCount) override;

private:
    uint16_t mwWidth = 0;
    uint16_t mwHeight = 0;
    uint16_t mwBitCount = 24;
};

} // namespace cohost
