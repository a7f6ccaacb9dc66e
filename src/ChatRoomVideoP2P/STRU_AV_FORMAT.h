// The format of one mic's audio or video as the room's configuration gives it
// and the send devices and microphones open their channels with. A plain
// record copied by value; its slot order is the one the engine always had.
#pragma once

#include <cstdint>
#include <cstring>
#include <strings.h>

namespace cohost {

struct STRU_AV_FORMAT {
    // Audio: samples per second, bits per sample, channels.
    // Video: frame width, frame height, frames per second.
    int32_t iValue1 = 0;
    int32_t iValue2 = 0;
    int32_t iValue3 = 0;
    char szCodecName[16] = {};  // NUL-terminated; empty for a room without video
    int32_t iBitRate = 0;       // kbit/s
    int32_t iValue6 = 0;

    bool HasCodec() const { return szCodecName[0] != '\0'; }
    // Names are stored truncated to fit, always NUL-terminated.
    void SetCodecName(const char* apName)
    {
        std::memset(szCodecName, 0, sizeof szCodecName);
        if (apName)
            std::strncpy(szCodecName, apName, sizeof szCodecName - 1);
    }
    // Codec names compare without regard to case, as the media server writes
    // them either way.
    bool SameAs(const STRU_AV_FORMAT& arOther) const
    {
        return iValue1 == arOther.iValue1 && iValue2 == arOther.iValue2 && iValue3 == arOther.iValue3
            && strncasecmp(szCodecName, arOther.szCodecName, sizeof szCodecName) == 0
            && iBitRate == arOther.iBitRate && iValue6 == arOther.iValue6;
    }
    void Clear() { *this = STRU_AV_FORMAT{}; }
};

} // namespace cohost
