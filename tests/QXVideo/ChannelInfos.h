// The channel settings the engine tests make their channels with: AAC audio
// (played by the channel itself unless asked otherwise) and H.264 video.
#pragma once

#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/RTPSession/ChannelInfo.h"

inline cohost::RecvChannelInfo AudioRecvInfo(int mic, uint8_t ownPlayer = 1)
{
    cohost::RecvChannelInfo info;
    info.iMicIndex = mic;
    info.byCodecType = cohost::CRecvChannel::CODEC_AAC;
    info.byOwnPlayer = ownPlayer;
    return info;
}

inline cohost::RecvChannelInfo VideoRecvInfo(int16_t width, int16_t height)
{
    cohost::RecvChannelInfo info;
    info.byCodecType = cohost::CRecvChannel::CODEC_H264;
    info.video.sWidth = width;
    info.video.sHeight = height;
    return info;
}

inline cohost::SendChannelInfo AudioSendInfo()
{
    cohost::SendChannelInfo info;
    info.byCodecType = cohost::CSendChannel::CODEC_AAC;
    info.audio.bySilenceOff = 1;
    return info;
}

inline cohost::SendChannelInfo VideoSendInfo()
{
    cohost::SendChannelInfo info;
    info.byCodecType = cohost::CSendChannel::CODEC_H264;
    info.video.iWidth = 320;
    info.video.iHeight = 240;
    info.video.sFramesPerSecond = 15;
    return info;
}
