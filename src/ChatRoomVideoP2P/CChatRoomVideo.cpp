#include "ChatRoomVideoP2P/CChatRoomVideo.h"

#include "QXVideo/EngineLog.h"

namespace cohost {

CChatRoomVideo& CChatRoomVideo::Instance()
{
    static CChatRoomVideo sVideo;
    return sVideo;
}

CChatRoomVideo::CChatRoomVideo() = default;

CChatRoomVideo::~CChatRoomVideo()
{
    EngineLog("CChatRoomVideo::~CChatRoomVideo");
    Close();
}

bool CChatRoomVideo::MicExists(uint32_t auIndex) const
{
    // No operation fills the mic slots yet, so every mic is missing.
    (void)auIndex;
    return false;
}

int32_t CChatRoomVideo::Open()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::Open");
    if (mbOpen)
        return 1;
    // There is no end point to open the datagram port on yet.
    EngineLog("CRtpCommunication::Open 打开视频电话动态库失败!");
    Close();
    return 0;
}

void CChatRoomVideo::Close()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::Close Enter Section");
    EngineLog("CChatRoomVideo::Close Enter Section start");
    if (!mbOpen) {
        EngineLog("CChatRoomVideo::Close 库已经关闭了");
    } else {
        mbOpen = 0;
        miSpeakingMic = -1;
        mpHostDataProc = nullptr;
        mpHostContext = nullptr;
    }
    EngineLog("CChatRoomVideo::Close Enter Section end");
    mbyConfigLoaded = 0;
}

int32_t CChatRoomVideo::BeginSpeak(uint32_t auIndex)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::BeginSpeak index:%d \n", int(auIndex));
    if (!mbOpen) {
        EngineLog("CChatRoomVideo::BeginSpeak  在打开前不能调用这个接口。");
        return 0;
    }
    if (!MicExists(auIndex) || miSpeakingMic != -1) {
        EngineLog("CChatRoomVideo::BeginSpeak 麦：%u可能不存在，当前发言的麦%u。\n", auIndex, unsigned(miSpeakingMic));
        return 0;
    }
    return 0;
}

int32_t CChatRoomVideo::StopSpeak()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::StopSpeak  停止发言 !");
    if (!mbOpen || miSpeakingMic == -1) {
        EngineLog("CChatRoomVideo::StopSpeak  在打开前不能调用这个接口 !");
        return 0;
    }
    miSpeakingMic = -1;
    return 1;
}

int32_t CChatRoomVideo::OpenLocalVideo(const char* apName, int32_t aiLength, uint32_t auIndex, int32_t)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::OpenLocalVideo 设备名称：%s 长度：%d 麦索引：%d\n", apName ? apName : "", int(aiLength),
              int(auIndex));
    if (!mbOpen) {
        EngineLog("CChatRoomVideo::OpenLocalVideo 在打开前不能调用这个接口 !");
        return 0;
    }
    EngineLog("CChatRoomVideo::OpenLocalVideo 无法得到视频信息，聊天室配置存在问题!");
    return 0;
}

int32_t CChatRoomVideo::CloseLocalVideo(uint32_t)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mbOpen) {
        EngineLog("CChatRoomVideo::CloseLocalVideo 在打开前调用这个接口 !");
        return 0;
    }
    EngineLog("CChatRoomVideo::CloseLocalVideo  关闭本地视频 !");
    return 0;
}

int32_t CChatRoomVideo::SetMicVideoState(uint32_t auIndex, uint8_t abyState)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!MicExists(auIndex)) {
        EngineLog("CChatRoomVideo::SetMicVideoState 麦不存在!");
        return 0;
    }
    EngineLog("CChatRoomVideo::SetMicVideoState 麦：%d 状态：%d\n", int(auIndex), int(abyState));
    return 1;
}

int32_t CChatRoomVideo::SetSendState(uint8_t abyType, uint8_t abyState)
{
    EngineLog("CChatRoomVideo::SetSendState 设置发送状态 媒体类型:%d 状态:%d。\n", int(abyType), int(abyState));
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (abyType > 1) {
        EngineLog(" CChatRoomVideo::SetSendState 未知媒体类型。");
        return 0;
    }
    // Send device 0 joins with the capture side of the engine.
    return 0;
}

int32_t CChatRoomVideo::GetMicAudioConf(uint32_t auIndex, AvsMicAudioConf*)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!MicExists(auIndex)) {
        EngineLog("CChatRoomVideo::GetMicAudioConf 指定的麦:%u 不存在。\n", auIndex);
        return 0;
    }
    return 1;
}

int32_t CChatRoomVideo::GetMicVideoConf(uint32_t auIndex, AvsMicVideoConf*)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!MicExists(auIndex)) {
        EngineLog("CChatRoomVideo::GetMicVideoConf 指定的麦:%u 不存在。\n", auIndex);
        return 0;
    }
    return 1;
}

int32_t CChatRoomVideo::GetLocalAudioInfo(AvsLocalAudioInfo* apInfo)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (apInfo)
        apInfo->ulChannelID = 0;
    return 1;
}

int32_t CChatRoomVideo::GetLocalVideoInfo(AvsLocalVideoInfo* apInfo)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (apInfo) {
        apInfo->byFramePerSecond = 0;
        apInfo->wWidth = 0;
        apInfo->wHeight = 0;
        apInfo->wBitCount = 24;
        apInfo->ulChannelID = 0;
    }
    return 0;
}

int32_t CChatRoomVideo::SendAudioFrame(uint32_t, const char*, uint32_t, uint64_t)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return 0;
}

int32_t CChatRoomVideo::SendVideoFrame(uint32_t, const char*, uint32_t, uint64_t, int32_t)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mbOpen)
        EngineLog("CChatRoomVideo::SendVideoFrame mbOpen not open mbopen:%d\n", int(mbOpen));
    return 0;
}

int32_t CChatRoomVideo::SuspendAudio(uint32_t auIndex, uint8_t abyState, uint8_t)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!MicExists(auIndex)) {
        EngineLog("CChatRoomVideo::SuspendAudio 指定的麦:%u 不存在。\n", auIndex);
        return 0;
    }
    EngineLog("CChatRoomVideo::SuspendAudio 进入 麦索引:%d 状态:%d。\n", int(auIndex), int(abyState));
    return 0;
}

int32_t CChatRoomVideo::SuspendVideo(uint32_t auIndex, uint8_t abyState, uint8_t)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!MicExists(auIndex)) {
        EngineLog("CChatRoomVideo::SuspendVideo 指定的麦:%u 不存在。\n", auIndex);
        return 0;
    }
    EngineLog("CChatRoomVideo::SuspendVideo 进入 麦索引:%d 状态:%d。\n", int(auIndex), int(abyState));
    return 0;
}

int32_t CChatRoomVideo::InitAVConfigParam(const char* apText, uint32_t* apCount, uint8_t* apBig)
{
    // The parser keeps its own state; callers serialise (the mic media service).
    const int32_t liResult = mMicAVConfig.InitAVConfigParam(apText, apCount, apBig);
    mbyConfigLoaded = uint8_t(liResult);
    return liResult;
}

int32_t CChatRoomVideo::SetDataProc(int32_t aiIndex, AvsDataProc apProc, void* apContext)
{
    if (aiIndex == -1) {
        mpHostDataProc = apProc;
        mpHostContext = apContext;
    }
    return 1;
}

int32_t CChatRoomVideo::SetRtmpPushUrl(const char*)
{
    EngineLog("CChatRoomVideo::SetAvsRtmpPushUrl start");
    return 0;  // no end point
}

int32_t CChatRoomVideo::SetRtmpPullUrl(uint32_t, const char*)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::SetAvsRtmpPullUrl start");
    if (!mbOpen) {
        EngineLog(" CChatRoomVideo::SetAvsRtmpPullUrl not mbOpen return error");
        return 0;
    }
    return 0;
}

int32_t CChatRoomVideo::CalcRTT(const char*, uint16_t, int64_t)
{
    return 0;  // no end point to send the probe through
}

} // namespace cohost
