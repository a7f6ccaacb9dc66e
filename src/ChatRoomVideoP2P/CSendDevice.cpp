/*
 * Turns the open, start, stop and frame calls of a local sender into operations on an end point it
 * borrows between Open and Close. A stream's channel, its permission flag and the server's codec
 * bits are kept apart: starting and stopping edit the bits and the sending flag while the channel
 * stays, so a paused stream resumes without being reopened. A channel id of 0 marks a stream that
 * is not open. The frame sends match on the device's own stream ids, and DealAudioZovu equalizes a
 * frame in place before it mixes music into it.
 */
#include "ChatRoomVideoP2P/CSendDevice.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/EngineRandom.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/RTPSession/IEndPoint.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace cohost {

namespace {

// aiLine is whatever the caller passes; both callers pass a fixed number, so the logged position
// does not follow edits to this file.
void LogPosition(const char* apMethod, int aiLine)
{
    EngineLog("position:%s------%s-------%d!\n", "ChatRoomVideoP2P/SendDevice", apMethod, aiLine);
}

// Drops the upper 32 bits and reverses the four bytes left, for the logs: 0x00000102 becomes
// 0x02010000.
uint32_t ByteSwapped(uint64_t aulId)
{
    return __builtin_bswap32(uint32_t(aulId));
}

} // namespace

// Close needs the end point to remove open channels, so the end point must outlive this object
// unless Close ran earlier.
CSendDevice::~CSendDevice()
{
    Close();
}

uint32_t CSendDevice::RandomId()
{
    return EngineRandom::ChannelId();
}

int32_t CSendDevice::Open(IEndPoint* apEndPoint)
{
    // Ids are drawn only while they are 0, and Close leaves them alone, so a device that is closed
    // and opened again keeps the same stream ids.
    if (muAudioSsrc == 0)
        muAudioSsrc = RandomId();
    if (muVideoSsrc == 0)
        muVideoSsrc = RandomId();
    // Must be set before AddAudioCapability, which fails on a null end point. That call's result
    // is not passed on: Open answers 1 either way.
    mpEndPoint = apEndPoint;
    EngineLog("CSendDevice::Open 允许发送音频状态：%d! \n", int(mbAllowSendAudio));
    if (mbAllowSendAudio)
        AddAudioCapability();
    return 1;
}

// Tears down in a fixed order: channels first, while the end point can still remove them, then
// sources, records and flags. The stream ids and the two permission flags survive, so a send state
// set before Close still holds after the next Open.
int32_t CSendDevice::Close()
{
    if (mpEndPoint) {
        EngineLog("CSendDevice::Close ! ");
        // Called without the audio mutex held, because CloseSendChannel takes that mutex itself
        // when no channel is open.
        CloseSendChannel();
        CloseVideoChannel();
        {
            std::scoped_lock oLock(mAudioMutex);
            mvecMixBuffer.clear();
            mvecMixBuffer.shrink_to_fit();
            mpMixingSource = nullptr;
        }
        {
            std::scoped_lock oLock(mVideoMutex);
            mpVideoSource = nullptr;
        }
        // Cleared only after both channels are gone: CloseVideoChannel refuses to work without an
        // end point.
        mpEndPoint = nullptr;
        miLocalVideo = 0;
        moLocalAudio = {};
        moLocalVideo = { {}, 24, 0 };
        moVideoFormat = {};
        miMixingSetting = 0;
        mstrMixingName.clear();
        mbSendingAudio = false;
        mbSendingVideo = false;
        mfGain1 = 1.0f;
        mfGain2 = 1.0f;
        muServerCapability = 0;
    }
    // Runs even when the device was not open, so the equalizer is freed on each call. The locks
    // above ended with their blocks, so the mutex is not taken twice.
    std::scoped_lock oLock(mAudioMutex);
    moEqualizer.Free();
    return 1;
}

// Computes (current & auKeep) | auSet. Stopping video on a full set keeps 0xDFFFEBC5: 0xFFFFFFFF
// without the bits of 0x2000143A. Starting it again ORs those bits back.
int32_t CSendDevice::ChangeServerCapability(uint32_t auSet, uint32_t auKeep, const char* apFailure)
{
    if (!mpEndPoint) {
        EngineLog("%s", apFailure);
        return 0;
    }
    // The peer table never holds the server under its id 0, so the set lives
    // here; it reaches the end point whenever the server has an entry there.
    uint32_t uCapability = muServerCapability;
    const bool bHasEntry = mpEndPoint->GetEndpointCapability(int64_t(mu64ServerEndpointID), uCapability) != 0;
    uCapability = (uCapability & auKeep) | auSet;
    // Without a server entry the change succeeds and lands in the local copy alone. If the end
    // point refuses it, the local copy keeps its old value, and callers leave their sending flags
    // as they were.
    if (bHasEntry && !mpEndPoint->SetEndpointCapability(int64_t(mu64ServerEndpointID), uCapability)) {
        EngineLog("%s", apFailure);
        return 0;
    }
    muServerCapability = uCapability;
    return 1;
}

// Needs an open video channel. Adds the video bits and keeps the others; the sending flag rises
// only when the change went through, so it does not run ahead of the capability set.
int32_t CSendDevice::StartSendVideo()
{
    if (moLocalVideo.mulChannelID == 0) {
        EngineLog("CSendDevice::StartSendVideo 视频没有打开! ");
        return 0;
    }
    const int32_t iResult = ChangeServerCapability(VIDEO_CAPABILITIES, 0xFFFFFFFFu,
                                                   "CSendDevice::StartSendVideo 为服务器添加能力集失败! ");
    if (iResult)
        mbSendingVideo = true;
    return iResult;
}

// Withdraws the video bits but leaves the channel open, so StartSendVideo can resume without
// OpenLocalVideo. A second stop in a row answers 0, since the first one cleared the flag.
int32_t CSendDevice::StopSendVideo()
{
    if (!mbSendingVideo || !mpEndPoint) {
        EngineLog("CSendDevice::StopSendVideo 视频没有打开! ");
        return 0;
    }
    const int32_t iResult =
        ChangeServerCapability(0, ~VIDEO_CAPABILITIES, "CSendDevice::StopSendVideo:为服务器添加能力集失败! ");
    if (iResult)
        mbSendingVideo = false;
    return iResult;
}

// Sets all 32 bits, not just the audio ones, so bits that an earlier stop cleared come back too:
// 0xDFFFEBC5 becomes 0xFFFFFFFF.
int32_t CSendDevice::AddAudioCapability()
{
    const int32_t iResult =
        ChangeServerCapability(0xFFFFFFFFu, 0xFFFFFFFFu, "CSendDevice::AddAudioCapability 为服务器添加语音能力集失败! ");
    if (iResult)
        EngineLog("CSendDevice::AddAudioCapability 成功为服务器添加语音能力集! ");
    return iResult;
}

int32_t CSendDevice::StartSendAudio()
{
    if (moLocalAudio.mulChannelID == 0) {
        EngineLog("CSendDevice::StartSendVideo 音频没有打开! ");
        return 0;
    }
    const int32_t iResult = AddAudioCapability();
    if (iResult)
        mbSendingAudio = true;
    return iResult;
}

// Clears types 2, 6, 11 and 13, turning 0xFFFFFFFF into 0xFFFFD7BB. The channel stays open, but
// SendAudioFrame refuses frames once mbSendingAudio is false.
int32_t CSendDevice::StopSendAudio()
{
    if (moLocalAudio.mulChannelID == 0 || !mbSendingAudio) {
        EngineLog("CSendDevice::StopSendAudio 音频没有打开! ");
        return 0;
    }
    const int32_t iResult =
        ChangeServerCapability(0, ~AUDIO_STOP_CAPABILITIES, "CSendDevice::StopSendAudio 为服务器添加能力集失败! ");
    if (iResult)
        mbSendingAudio = false;
    return iResult;
}

// Opens the audio channel and, if a video channel already exists, resumes it. It does not open a
// video channel itself, and the video outcome does not change the result: 1 means that audio is
// open.
int32_t CSendDevice::BeginSpeak(const STRU_FORMAT_INFO& arAudioFormat, const STRU_FORMAT_INFO* apVideoFormat)
{
    LogPosition("BeginSpeak", 91);
    if (!mpEndPoint) {
        EngineLog("CSendDevice::BeginSpeak 已经开始发言或者发送设备没有打开，开始发言失败。mulChannelID:%lu\n",
                  static_cast<unsigned long>(moLocalAudio.mulChannelID));
        return 0;
    }
    // The null mixing source leaves a source stored by an earlier OpenSendChannel in place.
    if (!OpenSendChannel(nullptr, arAudioFormat)) {
        EngineLog("CSendDevice::BeginSpeak 创建音频通道失败。");
        EngineLog("CSendDevice::BeginSpeak 创建音频通道失败。");
        return 0;
    }
    if (apVideoFormat && muiAllowSendVideo) {
        EngineLog("CSendDevice::BeginSpeak 支持视频并充许发送。");
        if (moLocalVideo.mulChannelID != 0) {
            EngineLog("CSendDevice::BeginSpeak 视频通道已经创建了。");
            // Compares with the format OpenLocalVideo was asked for, not with the size the end
            // point reported back, so a caller that repeats its request matches.
            if (moVideoFormat.SameAs(*apVideoFormat)) {
                EngineLog("CSendDevice::BeginSpeak 视频格式匹配，开始发送视频数据。");
                StartSendVideo();
            }
        }
    }
    EngineLog("CSendDevice::BeginSpeak 打开成功。mulChannelID:%lu\n",
              static_cast<unsigned long>(moLocalAudio.mulChannelID));
    return 1;
}

// Creates the AAC channel under the device's own audio id. The local records are written only
// after the end point has answered a channel, so a failed call leaves them as they were.
int32_t CSendDevice::OpenSendChannel(IMixingSource* apMixingSource, const STRU_FORMAT_INFO& arAudioFormat)
{
    if (!arAudioFormat.CodecIs("aac")) {
        // The name may fill its 16 bytes without a terminator; the zeroed extra byte ends the
        // string for the log.
        char szName[sizeof(arAudioFormat.szCodecName) + 1] = {};
        std::memcpy(szName, arAudioFormat.szCodecName, sizeof(arAudioFormat.szCodecName));
        EngineLog("CSendDevice::OpenAudioChannel 不支持的编码类型 :%s\n", szName);
        return 0;
    }
    if (!mpEndPoint)
        return 0;
    SendChannelInfo oInfo;
    oInfo.byCodecType = CSendChannel::CODEC_AAC;
    oInfo.audio.wFramesPerPack = 1;
    oInfo.audio.bySilenceMode = uint8_t(miSilenceSetting & 0xFF);
    oInfo.audio.wSilenceParameter = 1000;
    oInfo.audio.byGainMode = 0;
    oInfo.audio.wGainParameter = 1;
    oInfo.audio.pFrameCallback = &CMediaDevice::AudioZovuCallBackProc;
    // The channel is handed this object's address for its callback, so it has to be removed before
    // the object dies; the destructor does that through Close.
    oInfo.audio.pUser = this;
    oInfo.audio.sBitRate = int16_t(arAudioFormat.iBitRate);
    // Going through uint32_t prevents sign extension: −1 would become 4294967295 rather than a
    // full 64-bit value of ones.
    oInfo.audio.u64SamplesPerSec = uint64_t(uint32_t(arAudioFormat.iValue1));
    oInfo.audio.wChannels = uint16_t(arAudioFormat.iValue3);
    oInfo.audio.sBitsPerSample = int16_t(arAudioFormat.iValue2);
    // miMixingSetting packs two values, the low byte here and the upper 16 bits in the next line:
    // 0x00050001 gives 1 and 5. The unsigned cast there keeps the shift free of sign bits.
    oInfo.audio.bySilenceOff = uint8_t(miMixingSetting & 0xFF);
    oInfo.audio.wMixingNameLength = uint16_t(uint32_t(miMixingSetting) >> 16);
    oInfo.audio.pMixingSource = apMixingSource;
    if (!mstrMixingName.empty()) {
        // Stops one element short of the array, so a long name cannot overwrite its last element.
        const size_t uCount = std::min(mstrMixingName.size(), std::size(oInfo.audio.szMixingName) - 1);
        std::wmemcpy(oInfo.audio.szMixingName, mstrMixingName.data(), uCount);
    }
    EngineLog("CSendDevice::OpenAudioChannel 使用aac。");

    const uint32_t uChannel = mpEndPoint->CreateSendChannelWithID(muAudioSsrc, CSendChannel::TYPE_AUDIO, oInfo);
    if (uChannel == 0) {
        EngineLog("CSendDevice::OpenSendChannel: 创建语音发送通道失败!");
        return 0;
    }
    {
        // DealAudioZovu uses both the source and the equalizer, so they change together under the
        // audio mutex. A null argument keeps the earlier source; Close is what clears it.
        std::scoped_lock oLock(mAudioMutex);
        if (apMixingSource)
            mpMixingSource = apMixingSource;
        moEqualizer.Setup(arAudioFormat.iValue3, uint32_t(arAudioFormat.iValue1));
    }
    moLocalAudio.oFormat = arAudioFormat;
    moLocalAudio.iBitCount = 0;
    moLocalAudio.mulChannelID = uChannel;
    EngineLog("CSendDevice::OpenSendChannel: 采样的比特数:%d。\n", arAudioFormat.iValue2);
    EngineLog("CSendDevice::OpenSendChannel: 通道数:%d。\n", arAudioFormat.iValue3);
    EngineLog("CSendDevice::OpenSendChannel: 编码类型:%s。\n", "aac");
    EngineLog("CSendDevice::OpenSendChannel: 每秒采样数:%d。\n", arAudioFormat.iValue1);
    EngineLog("CSendDevice::OpenSendChannel: 带宽:%d。\n", arAudioFormat.iBitRate);
    EngineLog("CSendDevice::OpenSendChannel: 通道ID:%u。\n", uChannel);
    EngineLog("CSendDevice::OpenSendChannel: 创建语音发送通道成功!");
    // Only the flag is set here; with permission given, the capability bits were already requested
    // by Open or SetAudioSendState. Without permission the channel exists, but SendAudioFrame
    // turns frames away until SetAudioSendState(1).
    if (mbAllowSendAudio) {
        mbSendingAudio = true;
        EngineLog("CSendDevice::OpenLocalAudio mbSendingAudio true");
    }
    return 1;
}

// Answers 0 when there was no channel, yet still frees the equalizer. The server's capability bits
// are left unchanged.
int32_t CSendDevice::CloseSendChannel()
{
    if (moLocalAudio.mulChannelID == 0) {
        std::scoped_lock oLock(mAudioMutex);
        moEqualizer.Free();
        return 0;
    }
    if (mpEndPoint)
        mpEndPoint->RemoveSendChannel(uint32_t(moLocalAudio.mulChannelID));
    // Zeroed after the removal, which needs the id. From here the start, stop and info calls treat
    // audio as not open.
    moLocalAudio.mulChannelID = 0;
    EndOfAudio();
    mbSendingAudio = false;
    EngineLog("CSendDevice::CloseAudioChanne mbSendingAudio false");
    EngineLog("CSendDevice::CloseSendChannel: 关闭语音发送通道成功!");
    return 1;
}

// Audio loses its channel, while video is only stopped and keeps its own, which lets a later
// BeginSpeak with the same video format resume it. The result is 1 whatever the two steps answer.
int32_t CSendDevice::StopSpeak()
{
    if (mpEndPoint) {
        EngineLog("CSendDevice::StopSpeak ");
        LogPosition("StopSpeak", 146);
        CloseSendChannel();
        StopSendVideo();
    }
    return 1;
}

int32_t CSendDevice::OpenLocalVideo(int32_t aiLocalVideo, int32_t aiValue1, int32_t aiValue2, int32_t aiValue3,
                                    const char* apDeviceName, int32_t aiNameLength,
                                    const STRU_FORMAT_INFO* apVideoFormat, int64_t ai64SendFlags)
{
    // The capture device's name and values describe the phone's camera; the
    // client captures here, so the channel does not read them.
    (void)aiValue1;
    (void)aiValue2;
    (void)aiValue3;
    (void)apDeviceName;
    (void)aiNameLength;
    if (!apVideoFormat || apVideoFormat->szCodecName[0] == 0) {
        EngineLog("CSendDevice::OpenLocalVideo 视频配置参数无效！");
        return 0;
    }
    uint8_t byCodec = 0;
    // The two names select different codec types and are easy to swap: "h264" takes the old type,
    // "x264" takes CODEC_H264. Case is ignored.
    if (apVideoFormat->CodecIs("h264")) {
        byCodec = CRecvChannel::CODEC_H264_OLD;
    } else if (apVideoFormat->CodecIs("x264")) {
        byCodec = CSendChannel::CODEC_H264;
    } else {
        char szName[sizeof(apVideoFormat->szCodecName) + 1] = {};
        std::memcpy(szName, apVideoFormat->szCodecName, sizeof(apVideoFormat->szCodecName));
        EngineLog("CVideoChannel::OpenSendChannel 无法识别的编码类型!cvcVideoCodec:%s\n", szName);
        return 0;
    }
    if (!mpEndPoint)
        return 0;
    SendChannelInfo oInfo;
    oInfo.byCodecType = byCodec;
    oInfo.video.iWidth = apVideoFormat->iValue1;
    oInfo.video.iHeight = apVideoFormat->iValue2;
    // A frame rate of 0 is sent as 5, but the key-frame spacing below keeps the 0. A rate of 15
    // gives 15 for both.
    oInfo.video.sFramesPerSecond = int16_t(apVideoFormat->iValue3 == 0 ? 5 : apVideoFormat->iValue3);
    oInfo.video.sKeyFrameSpacing = int16_t(apVideoFormat->iValue3);
    oInfo.video.sBitRate = int16_t(apVideoFormat->iBitRate);
    oInfo.video.pFrameCallback = &CMediaDevice::VideoZovuCallBackProc;
    oInfo.video.pUser = this;
    oInfo.video.byCapture = 0;

    // Flags of −1 have all high bits set and bit 0 too: own id, send at once. Flags of 1 have a
    // zero high half and take CreateSendChannelNew, also sending at once.
    const uint32_t uHigh = uint32_t(uint64_t(ai64SendFlags) >> 32);
    const uint32_t uChannel = uHigh == 0xFFFFFFFFu
                                  ? mpEndPoint->CreateSendChannelWithID(muVideoSsrc, CSendChannel::TYPE_VIDEO, oInfo)
                                  : mpEndPoint->CreateSendChannelNew(muVideoSsrc, CSendChannel::TYPE_VIDEO, oInfo);
    mpEndPoint->GetVideoDeviceValue();
    if (uChannel == 0) {
        EngineLog("CVideoChannel::OpenSendChannel: 创建视频发送通道失败!");
        return 0;
    }
    // From here the channel is on record, so a later return of 0 still leaves it open;
    // CloseVideoChannel removes it.
    moLocalVideo.mulChannelID = uChannel;
    miLocalVideo = aiLocalVideo;
    // Keeps the request unchanged for BeginSpeak to compare, while moLocalVideo takes the frame
    // rate in use and the size read back from the end point.
    moVideoFormat = *apVideoFormat;
    moLocalVideo.oFormat.iValue3 = oInfo.video.sFramesPerSecond;
    moLocalVideo.oFormat.SetCodecName(apVideoFormat->szCodecName);
    moLocalVideo.oFormat.iBitRate = apVideoFormat->iBitRate;
    int16_t sWidth = 0, sHeight = 0, sBitCount = 24;
    if (!mpEndPoint->GetSendVideoSizeByID(uChannel, sWidth, sHeight, sBitCount)) {
        EngineLog("CVideoChannel::OpenSendChannel: 取视频信息失败。");
        return 0;
    }
    moLocalVideo.oFormat.iValue1 = sWidth;
    moLocalVideo.oFormat.iValue2 = sHeight;
    moLocalVideo.iBitCount = sBitCount;
    EngineLog("CSendDevice::OpenLocalVideo 成功获取视频信息。");
    EngineLog("CSendDevice::OpenLocalVideo: 每秒帧数:%d。\n", moLocalVideo.oFormat.iValue3);
    EngineLog("CSendDevice::OpenLocalVideo: 编码类型:%s。\n", byCodec == CSendChannel::CODEC_H264 ? "x264" : "h264");
    EngineLog("CSendDevice::OpenLocalVideo: 颜色数:%d。\n", moLocalVideo.iBitCount);
    EngineLog("CSendDevice::OpenLocalVideo: 图像高度:%d。\n", moLocalVideo.oFormat.iValue2);
    EngineLog("CSendDevice::OpenLocalVideo: 图像宽度:%d。\n", moLocalVideo.oFormat.iValue1);
    EngineLog("CSendDevice::OpenLocalVideo: 通道ID:%u。\n", uChannel);
    EngineLog("CSendDevice::OpenLocalVideo: 网络字节:%x。\n", ByteSwapped(uChannel));

    const bool bSendNow = (ai64SendFlags & 1) != 0;
    // Needs both the caller's bit 0 and the standing permission. If either is missing, the channel
    // stays open and idle and the result is still 1.
    if (bSendNow && muiAllowSendVideo) {
        if (StartSendVideo()) {
            EngineLog("CSendDevice::OpenLocalVideo 成功打开了视频，并开始发送!");
            return 1;
        }
        EngineLog("CSendDevice::OpenLocalVideo 开始发送视频失败!");
        return 0;
    }
    EngineLog("CSendDevice::OpenLocalVideo 开始发送视频失败 不允许发送 channelID:%lu,abSendVideo:%d,muiAllowSendVideo:%d!\n",
              static_cast<unsigned long>(uChannel), int(bSendNow), int(muiAllowSendVideo));
    EngineLog("CSendDevice::OpenLocalVideo 成功打开了视频!");
    return 1;
}

// Without an end point there is nothing to close, which counts as success; with one, a video
// channel that is not open answers 0.
int32_t CSendDevice::CloseLocalVideo()
{
    return mpEndPoint ? CloseVideoChannel() : 1;
}

int32_t CSendDevice::CloseVideoChannel()
{
    if (moLocalVideo.mulChannelID == 0 || !mpEndPoint) {
        EngineLog("CSendDevice::CloseVideoChannel 视频通道没有打开或者库没有打开!");
        return 0;
    }
    mpEndPoint->RemoveSendChannel(uint32_t(moLocalVideo.mulChannelID));
    // Only the id is reset. The format records stay until Close or the next OpenLocalVideo
    // overwrites them.
    moLocalVideo.mulChannelID = 0;
    EndOfVideo();
    EngineLog("CSendDevice::CloseVideoChannel 关闭视频发送通道成功!");
    return 1;
}

int32_t CSendDevice::GetLocalAudioInfo(LocalFormatInfo& arInfo)
{
    arInfo = moLocalAudio;
    if (moLocalAudio.mulChannelID == 0) {
        // The record is filled even when the answer is 0: it then carries the id the channel will
        // be created with, so the result, not the id, tells whether audio is open.
        arInfo.mulChannelID = muAudioSsrc;
        EngineLog("CSendDevice::GetLocalAudioInfo 没有打开音频!");
        return 0;
    }
    const STRU_FORMAT_INFO& f = moLocalAudio.oFormat;
    EngineLog("CSendDevice::GetLocalAudioInfo: 采样的比特数:%d。\n", f.iValue2);
    EngineLog("CSendDevice::GetLocalAudioInfo: 通道数:%d。\n", f.iValue3);
    // The precision limits the read to the 16 bytes of the array, which need not end in a
    // terminator.
    EngineLog("CSendDevice::GetLocalAudioInfo: 编码类型:%.16s。\n", f.szCodecName);
    EngineLog("CSendDevice::GetLocalAudioInfo: 每秒采样数:%d。\n", f.iValue1);
    EngineLog("CSendDevice::GetLocalAudioInfo: 带宽:%d。\n", f.iBitRate);
    EngineLog("CSendDevice::GetLocalAudioInfo: 通道ID:%u。\n", uint32_t(moLocalAudio.mulChannelID));
    EngineLog("CSendDevice::GetLocalAudioInfo: 网络字节ID:%X。\n", ByteSwapped(moLocalAudio.mulChannelID));
    return 1;
}

int32_t CSendDevice::GetLocalVideoInfo(LocalFormatInfo& arInfo)
{
    arInfo = moLocalVideo;
    if (moLocalVideo.mulChannelID == 0) {
        // As for audio, a closed stream reports the device's own video id along with a result of
        // 0.
        arInfo.mulChannelID = muVideoSsrc;
        EngineLog("CSendDevice::GetLocalVideoInfo 没有发送视频无法得到视频信息!");
        return 0;
    }
    const STRU_FORMAT_INFO& f = moLocalVideo.oFormat;
    EngineLog("CSendDevice::GetLocalVideoInfo: 每秒帧数:%d。\n", f.iValue3);
    EngineLog("CSendDevice::GetLocalVideoInfo: 编码类型:%.16s。\n", f.szCodecName);
    EngineLog("CSendDevice::GetLocalVideoInfo: 颜色数:%d。\n", moLocalVideo.iBitCount);
    EngineLog("CSendDevice::GetLocalVideoInfo: 图像高度:%d。\n", f.iValue2);
    EngineLog("CSendDevice::GetLocalVideoInfo: 图像宽度:%d。\n", f.iValue1);
    EngineLog("CSendDevice::GetLocalVideoInfo: 通道ID:%X。\n", uint32_t(moLocalVideo.mulChannelID));
    EngineLog("CSendDevice::GetLocalVideoInfo: 网络字节ID:%X。\n", ByteSwapped(moLocalVideo.mulChannelID));
    EngineLog("CSendDevice::GetLocalVideoInfo: 网络字节ID:%X。\n", ByteSwapped(moLocalVideo.mulChannelID));
    return 1;
}

// Stores the permission first and then tries to apply it. The answer 1 means the permission
// changed, even if no channel was open to start; OpenSendChannel reads the stored value later. A
// state of 2 matches neither 0 nor 1 and changes nothing.
int32_t CSendDevice::SetAudioSendState(uint8_t abyState)
{
    if (abyState == uint8_t(mbAllowSendAudio)) {
        EngineLog(" CSendDevice::SetAudioSendState 和记录的状态相同。");
        return 0;
    }
    if (abyState == 1) {
        mbAllowSendAudio = true;
        EngineLog("CSendDevice::SetAudioSendState 开始发送视频!");
        StartSendAudio();
    } else if (abyState == 0) {
        mbAllowSendAudio = false;
        EngineLog("CSendDevice::SetAudioSendState 停止发送视频!");
        StopSendAudio();
    } else {
        EngineLog("CSendDevice::SetAudioSendState 不能识别的状态!");
        return 0;
    }
    return 1;
}

// Repeating the stored state answers 0 and does not start anything, so a channel opened idle while
// permission was already given needs StartSendVideo or BeginSpeak. OpenLocalVideo and BeginSpeak
// both read the stored permission.
int32_t CSendDevice::SetVideoSendState(uint8_t abyState)
{
    if (abyState == uint8_t(muiAllowSendVideo)) {
        EngineLog(" CSendDevice::SetVideoSendState 和记录的状态相同。");
        return 0;
    }
    if (abyState == 1) {
        muiAllowSendVideo = true;
        EngineLog("CSendDevice::SetVideoSendState 开始发送视频!");
        StartSendVideo();
    } else if (abyState == 0) {
        muiAllowSendVideo = false;
        EngineLog("CSendDevice::SetVideoSendState 停止发送视频!");
        StopSendVideo();
    } else {
        EngineLog("CSendDevice::SetVideoSendState 不能识别的状态!");
        return 0;
    }
    return 1;
}

int32_t CSendDevice::SendAudioFrame(uint32_t auChannelID, uint8_t* apData, uint32_t auSize, uint32_t auCaptureTime)
{
    EngineLog("CSendDevice::SendAudioFrame 发送音频数据。auiMicIndex:%u,muAudioSsrc:%u\n", auChannelID, muAudioSsrc);
    // The id must be the device's own audio id, and the stream must be marked as sending.
    if (auChannelID == muAudioSsrc && mbSendingAudio && mpEndPoint)
        return mpEndPoint->SendAudioFrame(auChannelID, apData, int(auSize), auCaptureTime);
    EngineLog("CSendDevice::SendAudioFrame 通道ID不匹配 传入ID：%lu,当前ID：%u mbsendingaudio:%d\n",
              static_cast<unsigned long>(auChannelID), muAudioSsrc, int(mbSendingAudio));
    return 0;
}

int32_t CSendDevice::SendVideoFrame(uint32_t auChannelID, const uint8_t* apData, uint32_t auSize,
                                    uint32_t auCaptureTime, int32_t aiKeyFlag)
{
    // The id and the end point decide here; mbSendingVideo is not part of the test.
    if (auChannelID == muVideoSsrc && mpEndPoint)
        return mpEndPoint->SendVideoFrame(auChannelID, apData, int(auSize), auCaptureTime, aiKeyFlag);
    EngineLog("CSendDevice::SendVideoFrame 通道ID不匹配 传入ID：%lu,当前ID：%u\n",
              static_cast<unsigned long>(auChannelID), muVideoSsrc);
    return 0;
}

// Works in place on 16-bit samples; uLength counts bytes. Each path answers 1, so a missing frame,
// source or music is not reported as a failure.
int32_t CSendDevice::DealAudioZovu(STRU_CALLBACK_FRAME* apFrame)
{
    if (!apFrame || !apFrame->pData)
        return 1;
    auto* pSamples = reinterpret_cast<int16_t*>(apFrame->pData);
    // Runs before the mixing, so the equalizer shapes the captured sound and leaves the music as
    // it is.
    moEqualizer.Process(pSamples, int32_t(apFrame->uLength));
    if (!mpMixingSource)
        return 1;
    // Reallocates only when the frame length changes, so frames of steady size reuse the buffer.
    if (mvecMixBuffer.size() != apFrame->uLength)
        mvecMixBuffer.assign(apFrame->uLength, 0);
    int32_t iRead = 0;
    try {
        iRead = mpMixingSource->Read(mvecMixBuffer.data(), uint32_t(mvecMixBuffer.size()));
    } catch (...) {
        EngineLog("CSendDevice::DealAudioZovu 异常。");
        return 1;
    }
    if (iRead <= 0)
        return 1;
    // A source that reports more than it was given room for would push the fill below past the end
    // of the buffer.
    iRead = std::min<int32_t>(iRead, int32_t(mvecMixBuffer.size()));
    EngineLog(" %d %p %p 取得的数据长度%d, MediaPlayer提供的数据长度%d。\n",
              int(std::hash<std::thread::id>{}(std::this_thread::get_id()) & 0x7FFFFFFF), static_cast<void*>(this),
              static_cast<void*>(mpMixingSource), iRead, int(apFrame->uLength));
    // The buffer still holds the previous frame's music. With 1500 bytes read for a 2048-byte
    // frame, the last 548 become silence instead of a repeat.
    std::fill(mvecMixBuffer.begin() + iRead, mvecMixBuffer.end(), uint8_t(0));
    const size_t uSamples = apFrame->uLength / 2;
    for (size_t i = 0; i < uSamples; ++i) {
        int16_t sMix = 0;
        std::memcpy(&sMix, mvecMixBuffer.data() + i * 2, 2);
        int16_t sFrame = 0;
        std::memcpy(&sFrame, apFrame->pData + i * 2, 2);
        // Summed in 32 bits so that the overflow can be seen: 20000 + 15000 gives 35000 and is cut
        // to 32767, where 16 bits would wrap.
        const int32_t iSum = int32_t(sFrame) + int32_t(sMix);
        // Symmetric clipping: a full negative swing stops at −32767 as the
        // positive one stops at 32767.
        const int16_t sOut = iSum >= 32768 ? int16_t(32767) : iSum <= -32768 ? int16_t(-32767) : int16_t(iSum);
        std::memcpy(apFrame->pData + i * 2, &sOut, 2);
    }
    return 1;
}

// Without a source the frame passes unchanged. An exception from the source is logged and stopped
// here, so it does not reach the caller.
int32_t CSendDevice::DealVideoZovu(STRU_CALLBACK_FRAME* apFrame)
{
    if (!mpVideoSource)
        return 1;
    try {
        mpVideoSource->CaptureBitmap(apFrame);
    } catch (...) {
        EngineLog("mpVideoSource->CaptureBitmap 异常");
    }
    return 1;
}

} // namespace cohost
