// The records the engine's caller hands to channel creation: the send
// channel's audio or video form and the receive channel's. Plain values,
// copied by the channel that reads them.
#pragma once

#include <cstdint>

#include "QXVideo/device/STRU_CALLBACK_FRAME.h"

namespace cohost {

struct SendChannelInfo {
    uint8_t byCodecType = 0; // audio 11 (AAC), video 29 (H.264)
    struct Audio {
        uint16_t wFramesPerPack = 1;
        uint8_t bySilenceMode = 0;
        uint16_t wSilenceParameter = 0;
        uint8_t byGainMode = 0;
        uint16_t wGainParameter = 1;
        FrameCallbackProc pFrameCallback = nullptr;
        void* pUser = nullptr;
        int16_t sBitRate = 64; // kbit/s
        uint64_t u64SamplesPerSec = 44100;
        uint16_t wChannels = 2;
        int16_t sBitsPerSample = 16;
        uint8_t bySilenceOff = 0;
        void* pMixingSource = nullptr;
        wchar_t szMixingName[2048] = {};
        uint16_t wMixingNameLength = 0;
    } audio;
    struct Video {
        int32_t iWidth = 0;
        int32_t iHeight = 0;
        uint8_t byCapture = 0;
        int16_t sFramesPerSecond = 15;
        int16_t sKeyFrameSpacing = 0;
        int16_t sBitRate = 300; // kbit/s
        FrameCallbackProc pFrameCallback = nullptr;
        void* pUser = nullptr;
    } video;
};

struct RecvChannelInfo {
    int32_t iMicIndex = 0;
    uint8_t byCodecType = 0; // 11 AAC, 29 H.264, 10 H.264 through the older codec
    uint8_t byOwnPlayer = 0; // 0: the audio plays through the session's wave player
    struct Audio {
        int32_t iValue = 0;
        int32_t iPlayDelay = 200;
        int32_t iPlayDelayTimes4 = 800;
        FrameCallbackProc pFrameCallback = nullptr;
        void* pUser = nullptr;
        int16_t sBitRate = 64;
        uint64_t u64SamplesPerSec = 44100;
        uint16_t wChannels = 2;
        int16_t sBitsPerSample = 16;
        int32_t iValue8 = 8;
        uint64_t u64Value0 = 0;
    } audio;
    struct Video {
        int16_t sWidth = 0;
        int16_t sHeight = 0;
        int16_t sBitCount = 24;
        FrameCallbackProc pFrameCallback = nullptr;
        void* pUser = nullptr;
    } video;
};

} // namespace cohost
