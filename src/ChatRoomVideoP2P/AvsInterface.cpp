#include "ChatRoomVideoP2P/AvsInterface.h"

#include "ChatRoomVideoP2P/CChatRoomVideo.h"
#include "QXVideo/EngineLog.h"

namespace cohost {

namespace {
CChatRoomVideo& Engine()
{
    return CChatRoomVideo::Instance();
}
} // namespace

int32_t OpenAvs()
{
    return Engine().Open();
}

void CloseAvs()
{
    Engine().Close();
}

int32_t BeginAvsSpeak(uint32_t auMicIndex)
{
    const int32_t liResult = Engine().BeginSpeak(auMicIndex);
    if (!liResult)
        EngineLog("TEST_INTERFACE -- BeginSpeak Failed");
    return liResult;
}

int32_t StopAvsSpeak()
{
    return Engine().StopSpeak();
}

int32_t GetAvsMicAudioConf(uint32_t auMicIndex, AvsMicAudioConf* apConf)
{
    return Engine().GetMicAudioConf(auMicIndex, apConf);
}

int32_t GetAvsMicVideoConf(uint32_t auMicIndex, AvsMicVideoConf* apConf)
{
    return Engine().GetMicVideoConf(auMicIndex, apConf);
}

int32_t GetAvsLocalAudioInfo(AvsLocalAudioInfo* apInfo)
{
    return Engine().GetLocalAudioInfo(apInfo);
}

int32_t GetAvsLocalVideoInfo(AvsLocalVideoInfo* apInfo)
{
    return Engine().GetLocalVideoInfo(apInfo);
}

int32_t OpenAvsLocalVideo(const char* apDeviceName, int32_t aiNameLength, uint32_t auMicIndex)
{
    const int32_t liResult = Engine().OpenLocalVideo(apDeviceName, aiNameLength, auMicIndex, -1);
    if (!liResult)
        EngineLog("TEST_INTERFACE -- OpenLocalVideo Failed");
    return liResult;
}

int32_t CloseAvsLocalVideo()
{
    return Engine().CloseLocalVideo(0);
}

int32_t SetAvsMicState(uint32_t auMicIndex, uint8_t abyState)
{
    return Engine().SetMicVideoState(auMicIndex, abyState);
}

int32_t SetAvsSendState(uint8_t abyMediaType, uint8_t abyState)
{
    return Engine().SetSendState(abyMediaType, abyState);
}

int32_t SetAvsDataProc(int32_t aiIndex, AvsDataProc apProc, void* apContext)
{
    return Engine().SetDataProc(aiIndex, apProc, apContext);
}

int32_t SendAvsAudioFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulCaptureTime)
{
    if (apBuffer == nullptr)
        return 0;
    EngineLog("SendAvsAudioFrame 发送数据 databuff:%p\n", static_cast<const void*>(apBuffer));
    const int32_t lbRet = Engine().SendAudioFrame(auChannelID, apBuffer, auSize, aulCaptureTime);
    if (!lbRet)
        EngineLog("TEST_INTERFACE -- SendAudioFrame Failed");
    EngineLog("SendAvsAudioFrame finish 发送数据 lbRet:%d\n", int(lbRet));
    return lbRet;
}

int32_t SendAvsVideoFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulCaptureTime,
                          int32_t abKeyFrame)
{
    if (apBuffer == nullptr)
        return 0;
    EngineLog("SendAvsVideoFrame 发送数据 databuff :%p\n", static_cast<const void*>(apBuffer));
    const int32_t lbRet = Engine().SendVideoFrame(auChannelID, apBuffer, auSize, aulCaptureTime, abKeyFrame);
    if (!lbRet)
        EngineLog("TEST_INTERFACE -- SendAvsVideoFrame Failed");
    EngineLog("SendAvsVideoFrame finish 发送数据 lbRet:%d\n", int(lbRet));
    return lbRet;
}

int32_t CalcAvsRTT(int64_t, const char* apAddress, uint16_t awPort, int64_t alServerID)
{
    return Engine().CalcRTT(apAddress, awPort, alServerID);
}

int32_t InitAvsAVConfigParam(const char* apText, uint32_t* apMicCount, uint8_t* apBigVideo)
{
    return Engine().InitAVConfigParam(apText, apMicCount, apBigVideo);
}

int32_t SuspendAvsAudio(uint32_t auMicIndex, uint8_t abyState, uint8_t abyNoMessage)
{
    return Engine().SuspendAudio(auMicIndex, abyState, abyNoMessage);
}

int32_t SuspendAvsVideo(uint32_t auMicIndex, uint8_t abyState, uint8_t abyNoMessage)
{
    return Engine().SuspendVideo(auMicIndex, abyState, abyNoMessage);
}

int32_t SetAvsRtmpPushUrl(const char* apUrl)
{
    return Engine().SetRtmpPushUrl(apUrl);
}

int32_t SetAvsRtmpPullUrl(uint32_t auMicIndex, const char* apUrl)
{
    return Engine().SetRtmpPullUrl(auMicIndex, apUrl);
}

} // namespace cohost
