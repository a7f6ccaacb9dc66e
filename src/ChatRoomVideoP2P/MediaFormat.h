// The engine's media format records: what a room's mic configuration says a
// mic sends (codec, its three values, bit rate) and what the send device and
// the mic receivers keep of a stream besides (bit count, channel id). Plain
// values, copied under the engine mutex.
#pragma once

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace cohost {

// Audio: samples per second, bits per sample, channels. Video: frame width,
// frame height, frames per second. An empty codec name is a mic without that
// medium.
struct STRU_FORMAT_INFO {
    int32_t iValue1 = 0;
    int32_t iValue2 = 0;
    int32_t iValue3 = 0;
    char szCodecName[16] = {};
    int32_t iBitRate = 0; // kbit/s
    int32_t iValue6 = 0;

    void SetCodecName(const char* apName)
    {
        std::memset(szCodecName, 0, sizeof(szCodecName));
        if (apName)
            std::memcpy(szCodecName, apName, strnlen(apName, sizeof(szCodecName) - 1));
    }
    bool CodecIs(const char* apName) const { return strncasecmp(szCodecName, apName, sizeof(szCodecName)) == 0; }
    // Field by field, the codec name without regard to case.
    bool SameAs(const STRU_FORMAT_INFO& arOther) const
    {
        return iValue1 == arOther.iValue1 && iValue2 == arOther.iValue2 && iValue3 == arOther.iValue3
               && CodecIs(arOther.szCodecName) && iBitRate == arOther.iBitRate && iValue6 == arOther.iValue6;
    }
};

struct LocalFormatInfo {
    STRU_FORMAT_INFO oFormat;
    int32_t iBitCount = 0;
    uint64_t mulChannelID = 0;
};

} // namespace cohost
