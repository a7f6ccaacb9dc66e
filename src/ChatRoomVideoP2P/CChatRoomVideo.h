// The co-host engine's one chat-room video object behind the flat entry
// points (AvsInterface.h): open state, the speaking mic, the room's mic
// configuration and the host's data callback, serialised by one recursive
// mutex. Callers: the entry points, from the main thread and the room
// kernel's thread. Until the end point, send devices and mic slots join it,
// it cannot open and answers every call as the closed engine does.
#pragma once

#include "ChatRoomVideoP2P/AvsInterface.h"
#include "ChatRoomVideoP2P/CMicAVConfig.h"

#include <mutex>

namespace cohost {

class CChatRoomVideo {
public:
    static constexpr uint32_t MAX_MIC = 16;

    static CChatRoomVideo& Instance();

    int32_t Open();
    void Close();
    int32_t BeginSpeak(uint32_t auIndex);
    int32_t StopSpeak();
    int32_t OpenLocalVideo(const char* apName, int32_t aiLength, uint32_t auIndex, int32_t aiLast);
    int32_t CloseLocalVideo(uint32_t auDevice);
    int32_t SetMicVideoState(uint32_t auIndex, uint8_t abyState);
    int32_t SetSendState(uint8_t abyType, uint8_t abyState);
    int32_t GetMicAudioConf(uint32_t auIndex, AvsMicAudioConf* apConf);
    int32_t GetMicVideoConf(uint32_t auIndex, AvsMicVideoConf* apConf);
    int32_t GetLocalAudioInfo(AvsLocalAudioInfo* apInfo);
    int32_t GetLocalVideoInfo(AvsLocalVideoInfo* apInfo);
    int32_t SendAudioFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulTime);
    int32_t SendVideoFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulTime,
                           int32_t abKey);
    int32_t SuspendAudio(uint32_t auIndex, uint8_t abyState, uint8_t abyNoMessage);
    int32_t SuspendVideo(uint32_t auIndex, uint8_t abyState, uint8_t abyNoMessage);
    int32_t InitAVConfigParam(const char* apText, uint32_t* apCount, uint8_t* apBig);
    int32_t SetDataProc(int32_t aiIndex, AvsDataProc apProc, void* apContext);
    int32_t SetRtmpPushUrl(const char* apUrl);
    int32_t SetRtmpPullUrl(uint32_t auIndex, const char* apUrl);
    int32_t CalcRTT(const char* apAddress, uint16_t awPort, int64_t alServerID);

    bool IsOpen() const { return mbOpen != 0; }
    int32_t GetSpeakingMic() const { return miSpeakingMic; }

    std::recursive_mutex& Mutex() { return mMutex; }

private:
    CChatRoomVideo();
    ~CChatRoomVideo();
    bool MicExists(uint32_t auIndex) const;

    std::recursive_mutex mMutex;
    int32_t mbOpen = 0;
    int32_t miSpeakingMic = -1;
    AvsDataProc mpHostDataProc = nullptr;
    void* mpHostContext = nullptr;
    CMicAVConfig mMicAVConfig;
    uint8_t mbyConfigLoaded = 0;
};

} // namespace cohost
