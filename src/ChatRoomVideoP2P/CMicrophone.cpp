/*
 * Keeps the receiving side of one remote mic in step with its user, the local speak state and the
 * receive switches. SetMicUserAudioInfo drives the set-up: it removes the old peer entry with its
 * channels, stores the new format, adds the entry again and opens the audio channel, whose frames
 * come back through the base class callback. A non-zero mi64RemoteEndpointID marks an existing
 * entry, and a zero channel ID means there is no channel to open or remove. After Close, new
 * settings are only stored.
 */
#include "ChatRoomVideoP2P/CMicrophone.h"

#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/IEndPoint.h"

namespace cohost {

namespace {

void LogPosition(const char* apMethod, int aiLine)
{
    EngineLog("position:%s------%s-------%d!\n", "ChatRoomVideoP2P/Microphone", apMethod, aiLine);
}

} // namespace

CMicrophone::CMicrophone(uint32_t auMicNumber, IEndPoint* apEndPoint, MediaServerProc aMediaServer)
    : muMicNumber(auMicNumber), mpEndPoint(apEndPoint), mMediaServer(std::move(aMediaServer))
{
}

int32_t CMicrophone::Close()
{
    if (mpEndPoint) {
        LogPosition("Close", 125);
        // Has to run before the pointer is cleared, because removing the channels and the entry
        // goes through the end point. A second Close finds null and does nothing.
        RemoveEndPoint();
        mpEndPoint = nullptr;
    }
    return 1;
}

int32_t CMicrophone::AddEndPoint()
{
    if (mi64RemoteEndpointID != 0) {
        EngineLog("CMicrophone::AddEndPoint 终端:%lld已经创建。\n", static_cast<long long>(mi64RemoteEndpointID));
        return 1;
    }
    // 0 means "no entry" in mi64RemoteEndpointID, so mic 0 takes 1000, while mic 3 simply takes 3.
    const int64_t i64Id = muMicNumber == 0 ? MIC_ZERO_ENDPOINT_ID : int64_t(muMicNumber);
    if (!mpEndPoint || !mpEndPoint->AddEndpoint(i64Id)) {
        EngineLog("CMicrophone::AddEndPoint 成功创建终端:%lld失败。\n", static_cast<long long>(i64Id));
        return 0;
    }
    mi64RemoteEndpointID = i64Id;
    std::string strAddress;
    uint16_t usPort = 0;
    if (mMediaServer)
        mMediaServer(strAddress, usPort);
    mpEndPoint->SetEndpointIpAddr(i64Id, strAddress.c_str(), usPort, 0);
    EngineLog("CMicrophone::AddEndPoint 创建终端:%lld成功。\n", static_cast<long long>(i64Id));
    return 1;
}

int32_t CMicrophone::RemoveEndPoint()
{
    if (mi64RemoteEndpointID != 0) {
        LogPosition("RemoveEndPoint", 146);
        EngineLog("CMicrophone::RemoveEndPoint CloseVideoChannel start");
        // Both channels go while their peer entry still exists. The ID is zeroed last, since the
        // removal needs it, and AddEndPoint can then create the entry anew.
        CloseVideoChannel(1);
        EngineLog("CMicrophone::RemoveEndPoint CloseVideoChannel end ");
        CloseAudioChannel(1);
        EngineLog("CMicrophone::RemoveEndPoint 移除终端 start ");
        if (mpEndPoint)
            mpEndPoint->RemoveEndPoint(mi64RemoteEndpointID);
        EngineLog("CMicrophone::RemoveEndPoint 移除终端%d。\n", int(mi64RemoteEndpointID));
        EngineLog("CMicrophone::RemoveEndPoint 移除终端 end");
        mi64RemoteEndpointID = 0;
    }
    EngineLog("CMicrophone::RemoveEndPoint 终端不存在！");
    return 1;
}

int32_t CMicrophone::GetPlayDelay() const
{
    // Mic 2 gives 1200 while mbySpeakState is 0 and 200 once it is not; mic 0 gives 200 either
    // way.
    return (muMicNumber == 0 || mbySpeakState != 0) ? 200 : 1200;
}

int32_t CMicrophone::OpenAudioChannel(uint8_t abyReason)
{
    if (moRemoteAudio.mulChannelID == 0) {
        EngineLog("CMicrophone::OpenAudioChannel 创建语音接收通道失败,通道ID为NULL!");
        return 0;
    }
    const int32_t iDelay = GetPlayDelay();
    const STRU_FORMAT_INFO& f = moRemoteAudio.oFormat;
    RecvChannelInfo oInfo;
    oInfo.audio.sBitRate = int16_t(f.iBitRate);
    oInfo.audio.u64SamplesPerSec = uint64_t(uint32_t(f.iValue1));
    oInfo.audio.wChannels = uint16_t(f.iValue3);
    oInfo.audio.sBitsPerSample = int16_t(f.iValue2);
    // g7221 ignores the room's numbers and sets its own: 24, 16000 samples per second, one
    // channel, 16 bits. The other codecs keep the values copied above.
    if (f.CodecIs("g7221")) {
        oInfo.byCodecType = 6;
        oInfo.audio.sBitRate = 24;
        oInfo.audio.u64SamplesPerSec = 16000;
        oInfo.audio.wChannels = 1;
        oInfo.audio.sBitsPerSample = 16;
    } else if (f.CodecIs("mp3")) {
        oInfo.byCodecType = 2;
    } else if (f.CodecIs("aac")) {
        oInfo.byCodecType = CRecvChannel::CODEC_AAC;
    } else if (f.CodecIs("opus")) {
        oInfo.byCodecType = 13;
    } else {
        EngineLog("CMicrophone::OpenAudioChannel 未知的编码类型。");
        return 0;
    }
    // The receive channel reads the pull of its own mic: every mic shares the
    // one end point, so its index cannot tell the mics apart.
    oInfo.iMicIndex = int32_t(muMicNumber);
    oInfo.byOwnPlayer = 0;
    oInfo.audio.iPlayDelay = iDelay;
    oInfo.audio.iPlayDelayTimes4 = iDelay * 4;
    oInfo.audio.pFrameCallback = &CMediaDevice::AudioZovuCallBackProc;
    // The callback casts this pointer from void* straight to CMediaDevice, which relies on that
    // being the first base. The channel must be removed before this object is destroyed.
    oInfo.audio.pUser = this;
    oInfo.audio.iValue8 = 8;
    oInfo.audio.u64Value0 = 0;
    if (mpEndPoint && mpEndPoint->CreateRecvChannelNew(mi64RemoteEndpointID, uint32_t(moRemoteAudio.mulChannelID),
                                                       CRecvChannel::DEVICE_AUDIO, oInfo, abyReason)) {
        EngineLog("CMicrophone::OpenAudioChannel 创建语音接收通道成功!");
        return 1;
    }
    EngineLog("CMicrophone::OpenAudioChannel 创建语音接收通道失败!");
    return 0;
}

int32_t CMicrophone::CloseAudioChannel(uint8_t abyReason)
{
    // The ID stays stored after the removal, which lets SetSpeakState open the same channel again
    // at once.
    if (moRemoteAudio.mulChannelID != 0 && mpEndPoint) {
        mpEndPoint->RemoveRecvChannelNew(uint32_t(moRemoteAudio.mulChannelID), abyReason, 0);
        EngineLog("CMicrophone::CloseAudioChannel 移除通道 ID:%d。\n", int(moRemoteAudio.mulChannelID));
    }
    return 1;
}

int32_t CMicrophone::CloseVideoChannel(uint8_t abyReason)
{
    if (mu64VideoChannelID != 0 && mpEndPoint) {
        mpEndPoint->RemoveRecvChannelNew(uint32_t(mu64VideoChannelID), abyReason, 1);
        EngineLog("CMicrophone::CloseVideoChannel 移除通道。");
        EngineLog("CMicrophone::RemoveEndPoint CloseVideoChannel 结束视频流 start");
        EngineLog("CMicrophone::RemoveEndPoint CloseVideoChannel 结束视频流 end");
    }
    return 1;
}

int32_t CMicrophone::SetMicUserAudioInfo(const LocalFormatInfo& arInfo)
{
    if (!mpEndPoint) {
        moRemoteAudio = arInfo;
        mu64VideoChannelID = 0;
        EngineLog("CMicrophone::SetMicUserAudioInfo 没有打开，只保存了配置。");
        return 1;
    }
    // The old entry goes first: CloseAudioChannel takes the channel ID from moRemoteAudio, so
    // storing the new info earlier would lose the ID of the channel to remove.
    RemoveEndPoint();
    moRemoteAudio = arInfo;
    mu64VideoChannelID = 0;
    // Channel ID 0 leaves the mic without entry or channel. That and a failed AddEndPoint still
    // answer 1, as the info is stored.
    if (arInfo.mulChannelID == 0 || !AddEndPoint())
        return 1;
    if (mbyAudioRecvState) {
        EngineLog("CMicrophone::SetMicUserAudioInfo 重新打开音频(换麦)。");
        OpenAudioChannel(1);
    } else {
        EngineLog("CMicrophone::SetMicUserAudioInfo 重新打开音频(状态变化)。");
        OpenAudioChannel(2);
    }
    return 1;
}

int32_t CMicrophone::SetSpeakState(uint8_t abyState)
{
    // Only bit 0 of the new state is looked at: 1 after 1, or 2 after 0, changes nothing and
    // answers 0.
    const bool bNewOn = (abyState & 1) != 0;
    if ((mbySpeakState == 0 && !bNewOn) || (mbySpeakState != 0 && bNewOn)) {
        EngineLog("CMicrophone::SetSpeakState 无需重新打开音频通道！");
        return 0;
    }
    mbySpeakState = abyState;
    EngineLog("CMicrophone::SetSpeakState 改变发言状态！");
    if (mi64RemoteEndpointID != 0 && mbyAudioRecvState) {
        EngineLog("CMicrophone::SetSpeakState 重新打开音频通道！");
        // The play-out delay is handed over when a channel is created, so a change from 1200 to
        // 200 needs a close and a reopen. mbySpeakState is set before this because GetPlayDelay
        // reads it.
        CloseAudioChannel(1);
        OpenAudioChannel(1);
    }
    return 1;
}

int32_t CMicrophone::SuspendAudio(uint8_t abyState)
{
    if (abyState != mbyAudioRecvState) {
        mbyAudioRecvState = abyState;
        if (mi64RemoteEndpointID != 0 && mpEndPoint) {
            if (abyState == 0) {
                EngineLog("CMicrophone::SuspendAudio 停止接收音频。");
                // The end point's flag runs the other way round: 1 stops the channel, 0 lets it
                // receive.
                mpEndPoint->SetRecvChannelState(uint32_t(moRemoteAudio.mulChannelID), 1);
            } else {
                EngineLog("CMicrophone::SuspendAudio 开始接收音频。");
                mpEndPoint->SetRecvChannelState(uint32_t(moRemoteAudio.mulChannelID), 0);
            }
        } else {
            EngineLog("CMicrophone::SuspendAudio EndPoint 没有创建。");
        }
    }
    EngineLog("CMicrophone::SuspendAudio 设置音频状态 结束 STAT:%d MIC:%d。\n", int(abyState), int(muMicNumber));
    return 1;
}

int32_t CMicrophone::SuspendVideo(uint8_t abyState)
{
    // Works like SuspendAudio but with its own flag and channel ID, so either stream can be
    // stopped alone.
    if (abyState != mbyVideoRecvState) {
        mbyVideoRecvState = abyState;
        if (mi64RemoteEndpointID != 0 && mpEndPoint) {
            if (abyState == 0) {
                EngineLog("CMicrophone::SuspendVideo 停止接收视频。");
                mpEndPoint->SetRecvChannelState(uint32_t(mu64VideoChannelID), 1);
            } else {
                EngineLog("CMicrophone::SuspendVideo 开始接收视频。");
                mpEndPoint->SetRecvChannelState(uint32_t(mu64VideoChannelID), 0);
            }
        } else {
            EngineLog("CMicrophone::SuspendVideo EndPoint 没有创建。");
        }
    }
    EngineLog("CMicrophone::SuspendVideo 设置视频状态 结束 STAT:%d MIC:%d。\n", int(abyState), int(muMicNumber));
    return 1;
}

} // namespace cohost
