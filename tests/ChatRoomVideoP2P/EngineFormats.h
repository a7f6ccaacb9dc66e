// Format records of the engine tests: the AAC and x264 a room configures and
// a shorthand to write others.
#pragma once

#include "ChatRoomVideoP2P/MediaFormat.h"

namespace enginetest {

inline cohost::STRU_FORMAT_INFO Format(int32_t a, int32_t b, int32_t c, const char* codec, int32_t bitRate)
{
    cohost::STRU_FORMAT_INFO f;
    f.iValue1 = a;
    f.iValue2 = b;
    f.iValue3 = c;
    f.SetCodecName(codec);
    f.iBitRate = bitRate;
    return f;
}

inline const cohost::STRU_FORMAT_INFO kAac = Format(44100, 16, 2, "aac", 64);
inline const cohost::STRU_FORMAT_INFO kX264 = Format(320, 240, 15, "x264", 300);

} // namespace enginetest
