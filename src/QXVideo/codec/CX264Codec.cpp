/*
 * Refuses to open, encode or decode, yet still stores a picture size and reports it back. Failed
 * calls zero their output lengths, so a caller that overlooks the answer finds no data to use.
 */
#include "QXVideo/codec/CX264Codec.h"

#include "QXVideo/EngineLog.h"

namespace cohost {

void CX264Codec::SetFrameSize(int32_t aiWidth, int32_t aiHeight, int32_t aiBitCount)
{
    // Only the low 16 bits are kept, so sizes up to 65535 come back unchanged from GetFrameSize.
    mwWidth = uint16_t(aiWidth);
    mwHeight = uint16_t(aiHeight);
    mwBitCount = uint16_t(aiBitCount);
}

int32_t CX264Codec::Open(int32_t aiMode)
{
    // A depth other than 24 fails without a log line.
    if (mwBitCount != 24) return 0;
    EngineLog("CX264Codec::Open:Can not find the dll");
    return 0;
}

int32_t CX264Codec::Close()
{
    EngineLog("CX264Codec::Close:Codec Closed!");
    return 1;
}

int32_t CX264Codec::DeCodec(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t& aiOutLen, int32_t)
{
    aiOutLen = 0;
    EngineLog("CX264Codec::DeCodec:Decode Frame Failed");
    return 0;
}

int32_t CX264Codec::EnCodec(const uint8_t*, int32_t, uint8_t*, int32_t, int32_t& aiOutLen, int32_t& arKeyFlag)
{
    aiOutLen = 0;
    arKeyFlag = 0;
    EngineLog("CX264Codec::EnCodec:Encode Frame Failed");
    return 0;
}

int32_t CX264Codec::GetFrameSize(int32_t& aiWidth, int32_t& aiHeight, int32_t& aiBitCount)
{
    aiWidth = mwWidth;
    aiHeight = mwHeight;
    aiBitCount = mwBitCount;
    return 1;
}

} // namespace cohost
