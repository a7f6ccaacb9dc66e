/*
 * Drives one co-host session: it opens an end point on a random port, hands that end point to the
 * send devices, the mics, the latency probe and the control session, and turns each entry-point
 * call into work on them. Open has to come first, since CreateMic and ConnectMediaServer refuse a
 * closed engine, and speaking needs a mic that CreateMic has filled. The local user's capture goes
 * out through send device 0, while miSpeakingMic records which mic's formats it uses. Messages
 * travel the other way through OnMediaMsg, which filters them before the host sees them. Close
 * undoes it all in a fixed order, because the parts hold plain pointers to the end point.
 */
#include "ChatRoomVideoP2P/CChatRoomVideo.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CEndPoint.h"

#include <cstdlib>
#include <random>
#include <ctime>
#include <vector>

namespace cohost {

CChatRoomVideo& CChatRoomVideo::Instance()
{
    // The language guarantees that a first call made on two threads at once builds the object a
    // single time; the second thread waits.
    static CChatRoomVideo sVideo;
    return sVideo;
}

CChatRoomVideo::CChatRoomVideo()
{
    SeedRandom();
}

// The body runs before any member is destroyed, so Close still finds the devices, mics and control
// session alive. After an earlier Close it finds mbOpen at 0 and tears nothing down twice.
CChatRoomVideo::~CChatRoomVideo()
{
    EngineLog("CChatRoomVideo::~CChatRoomVideo");
    Close();
}

void CChatRoomVideo::SeedRandom()
{
    // The engine's own generator: the process-wide rand() belongs to the host.
    std::random_device oDevice;
    moRandom.seed(oDevice());
}

// Tests the range first, so an index such as 16 never reaches the arrays. A mic counts as present
// only when both its configuration and its receiver are set, so callers may dereference either one
// after a true answer, as long as they keep holding the engine mutex.
bool CChatRoomVideo::MicExists(uint32_t auIndex) const
{
    return auIndex < MAX_MIC && mapoMicConfig[auIndex] != nullptr && mapoMicrophone[auIndex] != nullptr;
}

uint16_t CChatRoomVideo::GetBoundPort()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // Stays 0 unless the end point is present, the engine is open and the call below fills it in.
    uint16_t usPort = 0;
    if (mpEndPoint && mbOpen)
        mpEndPoint->GetRtpBindedPort(usPort);
    return usPort;
}

// Makes the end point if there is none and lends the probe a plain pointer to it. Close therefore
// has to reset the probe before it deletes the end point. The answer is 1 on both paths; whether a
// port can be bound is found out later, in Open.
int32_t CChatRoomVideo::LoadQXVideo()
{
    if (!mpEndPoint) {
        mpEndPoint = std::make_unique<CEndPoint>();
        moLatencyProbe.SetEndPoint(mpEndPoint.get());
        EngineLog("CChatRoomVideo::LoadQXVideo 创建视频电话动态库对象成功! ");
    } else {
        EngineLog("CChatRoomVideo::LoadQXVideo 已经打开!");
    }
    return 1;
}

// Calling it on an open engine changes nothing and answers 1. Otherwise it tries random ports
// until the end point accepts one. When all attempts fail it goes through Close, which also drops
// a host callback that was registered beforehand.
int32_t CChatRoomVideo::Open()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::Open");
    if (mbOpen)
        return 1;
    LoadQXVideo();
    // Set before any port is tried, because Close releases the end point only when this flag is
    // up. Without it the failure path below would leave the end point behind.
    mbOpen = 1;
    SeedRandom();
    for (int i = 0; i < OPEN_ATTEMPTS; ++i) {
        // A draw of 0 gives base port 5000 and a draw of 499 gives 5499. Draws are independent, so
        // the same base can come up twice within the 100 attempts.
        const uint16_t usBase = uint16_t(std::uniform_int_distribution<int>(0, BASE_PORT_SPAN - 1)(moRandom) + BASE_PORT_FIRST);
        if (!mpEndPoint->Open(usBase))
            continue;
        EngineLog("CRtpCommunication::Open 打开视频电话端口：%d !\n", int(usBase));
        // Callbacks and devices are attached only after a port is bound, so a failed attempt
        // leaves nothing to detach before the next one.
        mpEndPoint->SetMediaMsgProc(&CChatRoomVideo::OnMediaMsg, this);
        moRtpCommunication.SetEventProc(&CChatRoomVideo::OnMediaMsg, this);
        for (CSendDevice& rDevice : maoSendDevice)
            rDevice.Open(mpEndPoint.get());
        return 1;
    }
    EngineLog("CRtpCommunication::Open 打开视频电话动态库失败!");
    Close();
    return 0;
}

// Safe to repeat: on a closed engine only the configuration flag is cleared. On an open one the
// order matters: control session, end point threads, probe, devices and mics, and only then the
// end point itself. Afterwards the mic slots are empty and the host callback is gone, so a
// reopened engine needs CreateMic and SetDataProc again.
void CChatRoomVideo::Close()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::Close Enter Section");
    EngineLog("CChatRoomVideo::Close Enter Section start");
    if (!mbOpen) {
        EngineLog("CChatRoomVideo::Close 库已经关闭了");
    } else {
        EngineLog("CChatRoomVideo::Close 先关闭所有线程再释放资源 start");
        moRtpCommunication.AliveConnectStop();
        // The exit request goes out while the end point is still open: once
        // its threads stop it refuses every send, and the server would keep
        // the user until its own timeout.
        EngineLog("CChatRoomVideo::Close 断开与服务器的通信 start");
        moRtpCommunication.Close();
        EngineLog("CChatRoomVideo::Close 关闭EndPoint start");
        if (mpEndPoint)
            mpEndPoint->StopThreads();
        EngineLog("CChatRoomVideo::Close 关闭测延时模块 start");
        // CalcRTT does not take the engine mutex, so a probe may be sending right now. Reset waits
        // for the probe's own mutex, which Probe holds across its send, and then drops the
        // pointer; later probes answer 0 instead of using a deleted end point.
        moLatencyProbe.Reset();
        EngineLog("CChatRoomVideo::Close 停止发送设备 start");
        for (CSendDevice& rDevice : maoSendDevice)
            rDevice.Close();
        EngineLog("CChatRoomVideo::Close 停止接收设备 start");
        for (uint32_t i = 0; i < MAX_MIC; ++i) {
            EngineLog("CChatRoomVideo::Close 关闭所有的麦 并删除 start：%d\n", int(i));
            if (mapoMicrophone[i]) {
                EngineLog("mapoMicrophone[i]->Close();");
                mapoMicrophone[i]->Close();
            }
            EngineLog("CChatRoomVideo::Close 关闭所有的麦 并删除 end");
        }
        EngineLog("CChatRoomVideo::Close mpEndPoint->Close start");
        if (mpEndPoint) {
            // Comes after the probe has let go of its pointer and the devices and mics have been
            // closed, since all of them were given this end point.
            mpEndPoint->Close();
            mpEndPoint.reset();
        }
        EngineLog("CChatRoomVideo::Close Initialize start");
        mbOpen = 0;
        miSpeakingMic = -1;
        SeedRandom();
        mpHostDataProc = nullptr;
        mpHostContext = nullptr;
        EngineLog("CChatRoomVideo::Close mapoMicConfig start");
        for (uint32_t i = 0; i < MAX_MIC; ++i) {
            if (mapoMicConfig[i])
                mapoMicConfig[i]->Clear();
            mapoMicConfig[i].reset();
            mapoMicrophone[i].reset();
        }
        EngineLog("CChatRoomVideo::Close Release MediaPalyer start");
        EngineLog("CChatRoomVideo::Close Release MediaPalyer end");
    }
    EngineLog("CChatRoomVideo::Close Enter Section end");
    // Outside the branch, so the flag is cleared even when the engine was already closed.
    mbyConfigLoaded = 0;
}

// Sorts messages three ways. A no-media alert goes to the control session and is not passed to the
// host. A receiver report reaches the host only if it answers one of our probes. Everything else
// is forwarded as it came, provided a host callback is set.
void CChatRoomVideo::OnMediaMsg(void* apContext, int aiType, void* apMessage)
{
    auto* pThis = static_cast<CChatRoomVideo*>(apContext);
    if (pThis == nullptr)
        return;
    if (aiType == MEDIA_MSG_NO_MEDIA) {
        pThis->moRtpCommunication.DetectAvsLive();
        return;
    }
    if (aiType == MEDIA_MSG_RECEIVER_REPORT) {
        // MatchReport writes the elapsed milliseconds into the record before the host gets it: a
        // probe sent at 1000 and matched at 1045 yields 45. It also removes the probe from the
        // pending list, so a second copy of the same report finds no match and is dropped here.
        auto* pReport = static_cast<STRU_RECEIVER_REPORT_MSG*>(apMessage);
        if (pReport == nullptr || !pThis->moLatencyProbe.MatchReport(*pReport))
            return;
    }
    // The host callback has the data callback's shape: the event record comes
    // as the data and the event type as the size.
    if (AvsDataProc pProc = pThis->mpHostDataProc.load())
        pProc(pThis->mpHostContext.load(), static_cast<char*>(apMessage), aiType);
}

// Calling it for a filled slot replaces the mic: the old receiver is closed before its successor
// is built. Configuration and receiver are set together, which is what MicExists relies on.
int32_t CChatRoomVideo::CreateMic(uint32_t auIndex, const STRU_FORMAT_INFO& arAudio, const STRU_FORMAT_INFO& arVideo)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (auIndex >= MAX_MIC || !mbOpen || !mpEndPoint)
        return 0;
    if (mapoMicrophone[auIndex])
        mapoMicrophone[auIndex]->Close();
    mapoMicConfig[auIndex] = std::make_unique<CMicConfig>(arAudio, arVideo);
    // The lambda captures nothing and asks for the server address each time the mic calls it, so a
    // mic may be created before ConnectMediaServer has supplied one.
    mapoMicrophone[auIndex] = std::make_unique<CMicrophone>(auIndex, mpEndPoint.get(), [](std::string& arAddress, uint16_t& arPort) {
        char szAddress[CRtpCommunication::MAX_ADDRESS];
        CRtpCommunication::GetMediaServer(szAddress, arPort);
        arAddress = szAddress;
    });
    return 1;
}

// An answer of 1 means the details were handed to the control session, not that the server has
// replied.
int32_t CChatRoomVideo::ConnectMediaServer(int64_t ai64UserID, uint32_t auExitValue, const char* apAddress,
                                           uint16_t ausPort)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mbOpen || !mpEndPoint)
        return 0;
    moRtpCommunication.SetServerInfo(mpEndPoint.get(), ai64UserID, auExitValue, apAddress, ausPort);
    return 1;
}

// Only one mic can speak at a time. A second call is refused even for the same mic, until
// StopSpeak has put miSpeakingMic back to -1.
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
    // The local user's own voice must not come back from the server as the
    // mic's remote audio.
    mapoMicrophone[auIndex]->SetMicUserAudioInfo(LocalFormatInfo{});
    const CMicConfig& rConfig = *mapoMicConfig[auIndex];
    // Stays null when the mic's video state is 0, and the device is then started with an audio
    // format alone.
    const STRU_FORMAT_INFO* pVideo = nullptr;
    if (rConfig.GetVideoState()) {
        EngineLog("CChatRoomVideo::BeginSpeak 获得麦克视频配置。");
        pVideo = &rConfig.GetVideoFormat();
    }
    EngineLog("CChatRoomVideo::BeginSpeak index:%d\n", int(auIndex));
    if (maoSendDevice[0].BeginSpeak(rConfig.GetAudioFormat(), pVideo)) {
        EngineLog("CChatRoomVideo::BeginSpeak 成功开始发言。");
        // Recorded only after the device has accepted, so a failed start leaves -1 and the caller
        // can try again.
        miSpeakingMic = int32_t(auIndex);
        EngineLog("CChatRoomVideo::BeginSpeak 麦：%u，发言成功。\n", auIndex);
        return 1;
    }
    EngineLog("CChatRoomVideo::BeginSpeak 麦：%u打开麦失败，当前发言的麦%u。\n", auIndex, unsigned(miSpeakingMic));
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
    // If the device refuses to stop, miSpeakingMic keeps its value: StopSpeak can be repeated, and
    // BeginSpeak stays blocked meanwhile.
    if (!maoSendDevice[0].StopSpeak()) {
        EngineLog("CChatRoomVideo::StopSpeak  停止发言失败 !");
        return 0;
    }
    // Mic 0 is reset by itself. For a speaker on any of mics 1 to 15, the speak state is cleared
    // on all of those slots, not just the speaker's.
    if (miSpeakingMic == 0) {
        if (mapoMicrophone[0])
            mapoMicrophone[0]->SetMicUserAudioInfo(LocalFormatInfo{});
    } else {
        for (uint32_t i = 1; i < MAX_MIC; ++i)
            if (mapoMicrophone[i])
                mapoMicrophone[i]->SetSpeakState(0);
    }
    miSpeakingMic = -1;
    return 1;
}

// Picks the video format from the first mic that has one: the speaking mic, then the mic asked
// for, then mic 1. An empty codec name marks a mic without video. With mic 2 speaking but lacking
// a codec and auIndex 3 having one, mic 3's format is used.
int32_t CChatRoomVideo::OpenLocalVideo(const char* apName, int32_t aiLength, uint32_t auIndex, int32_t aiLast)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::OpenLocalVideo 设备名称：%s 长度：%d 麦索引：%d\n", apName ? apName : "", int(aiLength),
              int(auIndex));
    if (!mbOpen) {
        EngineLog("CChatRoomVideo::OpenLocalVideo 在打开前不能调用这个接口 !");
        return 0;
    }
    const CMicConfig* pConfig = nullptr;
    uint8_t bySendVideo = 0;
    const int32_t iSpeaking = miSpeakingMic;
    if (iSpeaking != -1) {
        // A speaking mic whose slot is missing ends the call; there is no fallback in that case.
        if (!MicExists(uint32_t(iSpeaking)))
            return 0;
        if (mapoMicConfig[iSpeaking]->GetVideoFormat().szCodecName[0] != 0) {
            pConfig = mapoMicConfig[iSpeaking].get();
            // Only the speaking mic can raise the send state. With either fallback it stays 0, so
            // the device is opened without being told to send.
            bySendVideo = pConfig->GetVideoState();
            EngineLog("CChatRoomVideo::OpenLocalVideo 使用发言的麦：%u上的配置信息 lbSendVideo:%d!\n", unsigned(iSpeaking),
                      int(bySendVideo));
        }
    }
    if (pConfig == nullptr && MicExists(auIndex) && mapoMicConfig[auIndex]->GetVideoFormat().szCodecName[0] != 0) {
        pConfig = mapoMicConfig[auIndex].get();
        EngineLog("CChatRoomVideo::OpenLocalVideo 使用用户指定的麦：%u 上的配置信息!\n", auIndex);
    }
    if (pConfig == nullptr) {
        if (!MicExists(1)) {
            EngineLog("CChatRoomVideo::OpenLocalVideo 无法得到视频信息，聊天室配置存在问题!");
            return 0;
        }
        if (mapoMicConfig[1]->GetVideoFormat().szCodecName[0] == 0) {
            EngineLog("CChatRoomVideo::OpenLocalVideo 非视频聊天室要打开视频!");
            return 0;
        }
        pConfig = mapoMicConfig[1].get();
        EngineLog("CChatRoomVideo::OpenLocalVideo 第一个麦的配置!");
    }
    // The last argument rides in the high half of the send flags, the send
    // state in the low bit.
    const int64_t i64Flags = int64_t(uint64_t(uint32_t(aiLast)) << 32 | bySendVideo);
    // With aiLast 1 and the send state 1, the flags are 0x100000001; with aiLast 0 they are just
    // 1.
    return maoSendDevice[0].OpenLocalVideo(0, 0, 0, 0, apName, aiLength, &pConfig->GetVideoFormat(), i64Flags);
}

int32_t CChatRoomVideo::CloseLocalVideo(uint32_t auDevice)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mbOpen) {
        EngineLog("CChatRoomVideo::CloseLocalVideo 在打开前调用这个接口 !");
        return 0;
    }
    EngineLog("CChatRoomVideo::CloseLocalVideo  关闭本地视频 !");
    // The bound is checked before indexing; a device number of 16 or more answers 0.
    return auDevice < MAX_MIC ? maoSendDevice[auDevice].CloseLocalVideo() : 0;
}

// Needs no check for an open engine, because Close empties the slots and MicExists then fails. It
// answers 1 for an existing mic even if the state was already the one asked for.
int32_t CChatRoomVideo::SetMicVideoState(uint32_t auIndex, uint8_t abyState)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!MicExists(auIndex)) {
        EngineLog("CChatRoomVideo::SetMicVideoState 麦不存在!");
        return 0;
    }
    EngineLog("CChatRoomVideo::SetMicVideoState 麦：%d 状态：%d\n", int(auIndex), int(abyState));
    const int32_t bChanged = mapoMicConfig[auIndex]->SetVideoState(abyState);
    // Sending stops only when video is really switched off on the mic that is speaking. Switching
    // it on merely stores the state, which BeginSpeak and OpenLocalVideo read later.
    if (abyState == 0 && bChanged && int32_t(auIndex) == miSpeakingMic)
        maoSendDevice[0].StopSendVideo();
    return 1;
}

int32_t CChatRoomVideo::SetSendState(uint8_t abyType, uint8_t abyState)
{
    EngineLog("CChatRoomVideo::SetSendState 设置发送状态 媒体类型:%d 状态:%d。\n", int(abyType), int(abyState));
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (abyType == 0)
        return maoSendDevice[0].SetAudioSendState(abyState);
    if (abyType == 1)
        return maoSendDevice[0].SetVideoSendState(abyState);
    EngineLog(" CChatRoomVideo::SetSendState 未知媒体类型。");
    return 0;
}

// Copies the format out under the mutex, so the caller's copy outlives a later Close or CreateMic.
// For a missing mic arFormat is left untouched.
int32_t CChatRoomVideo::GetMicAudioConf(uint32_t auIndex, STRU_FORMAT_INFO& arFormat)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!MicExists(auIndex)) {
        EngineLog("CChatRoomVideo::GetMicAudioConf 指定的麦:%u 不存在。\n", auIndex);
        return 0;
    }
    arFormat = mapoMicConfig[auIndex]->GetAudioFormat();
    return 1;
}

int32_t CChatRoomVideo::GetMicVideoConf(uint32_t auIndex, STRU_FORMAT_INFO& arFormat)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!MicExists(auIndex)) {
        EngineLog("CChatRoomVideo::GetMicVideoConf 指定的麦:%u 不存在。\n", auIndex);
        return 0;
    }
    arFormat = mapoMicConfig[auIndex]->GetVideoFormat();
    return 1;
}

int32_t CChatRoomVideo::GetLocalAudioInfo(LocalFormatInfo& arInfo)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return maoSendDevice[0].GetLocalAudioInfo(arInfo);
}

int32_t CChatRoomVideo::GetLocalVideoInfo(LocalFormatInfo& arInfo)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The speaking mic's format must be the one the device sends with, or
    // the host would describe a stream that is not going out.
    const int32_t iSpeaking = miSpeakingMic;
    // With nobody speaking there is no format to compare against, and the device's own answer is
    // returned.
    if (iSpeaking != -1 && MicExists(uint32_t(iSpeaking))
        && !mapoMicConfig[iSpeaking]->GetVideoFormat().SameAs(maoSendDevice[0].GetVideoFormat()))
        return 0;
    return maoSendDevice[0].GetLocalVideoInfo(arInfo);
}

int32_t CChatRoomVideo::SendAudioFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulTime)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The device may keep what it is handed past this call; the caller may
    // reuse its buffer at once.
    std::vector<uint8_t> vecCopy(apBuffer, apBuffer + auSize);
    if (!mbOpen)
        return 0;
    // The device takes a 32-bit time, so only the low half of the capture time is kept: 4294967301
    // becomes 5.
    return maoSendDevice[0].SendAudioFrame(auChannelID, vecCopy.data(), auSize, uint32_t(aulTime));
}

int32_t CChatRoomVideo::SendVideoFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulTime,
                                       int32_t abKey)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    std::vector<uint8_t> vecCopy(apBuffer, apBuffer + auSize);
    if (!mbOpen) {
        EngineLog("CChatRoomVideo::SendVideoFrame mbOpen not open mbopen:%d\n", int(mbOpen));
        return 0;
    }
    return maoSendDevice[0].SendVideoFrame(auChannelID, vecCopy.data(), auSize, uint32_t(aulTime), abKey);
}

int32_t CChatRoomVideo::SuspendAudio(uint32_t auIndex, uint8_t abyState, uint8_t abyNoMessage)
{
    return Suspend(auIndex, abyState, abyNoMessage, CRtpCommunication::MEDIA_AUDIO);
}

int32_t CChatRoomVideo::SuspendVideo(uint32_t auIndex, uint8_t abyState, uint8_t abyNoMessage)
{
    return Suspend(auIndex, abyState, abyNoMessage, CRtpCommunication::MEDIA_VIDEO);
}

// Shared by the audio and video entry points. The return value tells only whether the local mic
// obeyed; the message to the server is sent independently of it. Only the lowest bit of
// abyNoMessage counts, so 2 still sends and 3 does not.
int32_t CChatRoomVideo::Suspend(uint32_t auIndex, uint8_t abyState, uint8_t abyNoMessage, uint32_t auMediaType)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const bool bAudio = auMediaType == CRtpCommunication::MEDIA_AUDIO;
    uint32_t uChannel = 0;
    int32_t iResult = 0;
    if (!MicExists(auIndex)) {
        if (bAudio)
            EngineLog("CChatRoomVideo::SuspendAudio 指定的麦:%u 不存在。\n", auIndex);
        else
            EngineLog("CChatRoomVideo::SuspendVideo 指定的麦:%u 不存在。\n", auIndex);
    } else {
        CMicrophone& rMic = *mapoMicrophone[auIndex];
        // Read before the mic is suspended, so the server is told the channel the mic had on
        // entry.
        uChannel = uint32_t(bAudio ? rMic.GetAudioChannelID() : rMic.GetVideoChannelID());
        iResult = bAudio ? rMic.SuspendAudio(abyState) : rMic.SuspendVideo(abyState);
        if (bAudio)
            EngineLog("CChatRoomVideo::SuspendAudio 进入 麦索引:%d 状态:%d。\n", int(auIndex), int(abyState));
        else
            EngineLog("CChatRoomVideo::SuspendVideo 进入 麦索引:%d 状态:%d。\n", int(auIndex), int(abyState));
    }
    // The server hears of it even for a missing mic (channel 0), unless the
    // caller says the message is not wanted.
    if ((abyNoMessage & 1) == 0)
        moRtpCommunication.ChangeUserRecvState(auIndex, uChannel, auMediaType, abyState);
    return iResult;
}

int32_t CChatRoomVideo::InitAVConfigParam(const char* apText, uint32_t* apCount, uint8_t* apBig)
{
    // The parser keeps its own state; its one caller (the mic media service)
    // serialises the calls.
    const int32_t iResult = mMicAVConfig.InitAVConfigParam(apText, apCount, apBig);
    // Overwritten after each parse, so a result of 0 clears what an earlier success had set.
    mbyConfigLoaded = uint8_t(iResult);
    return iResult;
}

// Index -1 sets the host's event callback and 0 to 15 set a send device's. Any other index is
// ignored, yet the answer is still 1. Neither path requires an open engine.
int32_t CChatRoomVideo::SetDataProc(int32_t aiIndex, AvsDataProc apProc, void* apContext)
{
    if (aiIndex == -1) {
        // The context is stored first because OnMediaMsg, which runs without the mutex, loads the
        // callback before the context. When a first callback is registered, a thread that sees it
        // therefore also sees its context.
        mpHostContext = apContext;
        mpHostDataProc = apProc;
    } else if (aiIndex >= 0 && aiIndex < int32_t(MAX_MIC)) {
        maoSendDevice[aiIndex].SetAudioDrawProc(apProc, apContext);
    }
    return 1;
}

int32_t CChatRoomVideo::SetRtmpPushUrl(const char* apUrl)
{
    EngineLog("CChatRoomVideo::SetAvsRtmpPushUrl start");
    // Under the engine mutex, unlike the other unlocked entry points: a Close
    // on another thread would otherwise delete the end point under the call.
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // The end point exists only from Open until Close, so a closed engine answers 0 here.
    return mpEndPoint ? mpEndPoint->SetAvsRtmpPushUrl(apUrl) : 0;
}

int32_t CChatRoomVideo::SetRtmpPullUrl(uint32_t auIndex, const char* apUrl)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    EngineLog("CChatRoomVideo::SetAvsRtmpPullUrl start");
    if (!mbOpen || !mpEndPoint) {
        EngineLog(" CChatRoomVideo::SetAvsRtmpPullUrl not mbOpen return error");
        return 0;
    }
    return mpEndPoint->SetAvsRtmpPullUrl(int(auIndex), apUrl);
}

// The answer covers only the sending of the probe, and is 0 when there is no end point. The
// measured time arrives later through OnMediaMsg, if a matching report comes back before the probe
// expires.
int32_t CChatRoomVideo::CalcRTT(const char* apAddress, uint16_t awPort, int64_t alServerID)
{
    return moLatencyProbe.Probe(apAddress, awPort, alServerID);
}

} // namespace cohost
