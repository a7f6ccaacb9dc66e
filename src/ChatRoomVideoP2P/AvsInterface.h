// The co-host engine's flat entry points: free functions over the one
// process-wide chat-room video object, each answering 1 for success and 0 for
// failure. The mic media service and the room service call them from the main
// thread and the room kernel's thread; the object serialises them with its
// recursive mutex. Mic indexes above 15 count as missing mics.
#pragma once

#include <cstdint>

namespace cohost {

struct AvsMicAudioConf {
    uint8_t byCodecType = 0;      // 1 mp3, 2 g7231, 3 g7221, 4 aac, 5 opus
    int64_t lSamplesPerSec = 0;
    uint16_t wKBitsPerSec = 0;
    uint8_t byChannels = 0;
    uint8_t byBitsPerSample = 0;
};

struct AvsMicVideoConf {
    uint8_t byCodecType = 0;  // 1 mpeg4, 2 h263, 3 vcm, 4 divx, 5 h264, 6 vp8, 7 x264
    uint8_t bySizeType = 0;   // 128x96 1, 176x144 2, 264x216 4, 576x432 5, any other 3
    int64_t lBitRate = 0;     // kbit/s
    uint8_t byFramePerSecond = 0;
};

struct AvsLocalAudioInfo {
    AvsMicAudioConf conf;
    uint64_t ulChannelID = 0;
};

struct AvsLocalVideoInfo {
    uint8_t byCodecType = 0;
    uint8_t byFramePerSecond = 0;
    uint16_t wWidth = 0;
    uint16_t wHeight = 0;
    uint16_t wBitCount = 24;
    uint64_t ulChannelID = 0;
};

// A send device's data callback (context, data, size). The host data callback
// of index -1 has the same shape in this face: it receives the engine's
// events as (context, event record, event type).
using AvsDataProc = int32_t (*)(void* apContext, char* apData, int32_t aiSize);

int32_t OpenAvs();
void CloseAvs();
int32_t BeginAvsSpeak(uint32_t auMicIndex);
int32_t StopAvsSpeak();
int32_t GetAvsMicAudioConf(uint32_t auMicIndex, AvsMicAudioConf* apConf);
int32_t GetAvsMicVideoConf(uint32_t auMicIndex, AvsMicVideoConf* apConf);
int32_t GetAvsLocalAudioInfo(AvsLocalAudioInfo* apInfo);
int32_t GetAvsLocalVideoInfo(AvsLocalVideoInfo* apInfo);
int32_t OpenAvsLocalVideo(const char* apDeviceName, int32_t aiNameLength, uint32_t auMicIndex);
int32_t CloseAvsLocalVideo();
int32_t SetAvsMicState(uint32_t auMicIndex, uint8_t abyState);
int32_t SetAvsSendState(uint8_t abyMediaType, uint8_t abyState);
int32_t SetAvsDataProc(int32_t aiIndex, AvsDataProc apProc, void* apContext);
int32_t SendAvsAudioFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulCaptureTime);
int32_t SendAvsVideoFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulCaptureTime,
                          int32_t abKeyFrame);
int32_t CalcAvsRTT(int64_t alUserID, const char* apAddress, uint16_t awPort, int64_t alServerID);
int32_t InitAvsAVConfigParam(const char* apText, uint32_t* apMicCount, uint8_t* apBigVideo);
int32_t SuspendAvsAudio(uint32_t auMicIndex, uint8_t abyState, uint8_t abyNoMessage);
int32_t SuspendAvsVideo(uint32_t auMicIndex, uint8_t abyState, uint8_t abyNoMessage);
int32_t SetAvsRtmpPushUrl(const char* apUrl);
int32_t SetAvsRtmpPullUrl(uint32_t auMicIndex, const char* apUrl);

} // namespace cohost
