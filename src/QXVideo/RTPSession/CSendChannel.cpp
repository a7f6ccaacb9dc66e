/*
 * Builds one outgoing audio or video stream and pushes its encoded frames to the RTMP publisher.
 * CreateChannel pairs an input device with an encoder, OpenChannel starts the encoder, and
 * SendFrame then takes frames until CloseChannel takes the pair down. SendFrame asks the session
 * for the publisher on each call, so a replaced one is picked up with the next frame. Its frame
 * and byte totals feed WriteSenderReport, while ReadReceiverReport brings back the loss seen at
 * the far end. Closing also drops the session pointer, so a closed channel publishes nothing more.
 */
#include "QXVideo/RTPSession/CSendChannel.h"

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/EngineRandom.h"
#include "QXVideo/RTPSession/CRTP_DataFrame.h"
#include "QXVideo/RTPSession/CRtpSession.h"
#include "QXVideo/RTPSession/IRtmpPublisher.h"
#include "QXVideo/RTPSession/RtcpPackets.h"
#include "QXVideo/codec/CAACCodec.h"
#include "QXVideo/codec/CX264CodecNew.h"
#include "QXVideo/device/CAudioInputDevice.h"
#include "QXVideo/device/CVideoInputDevice.h"

#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace cohost {

CSendChannel::CSendChannel(CRtpSession* apSession)
    : mpSession(apSession)
{
    musFirstSequence = static_cast<uint16_t>(EngineRandom::Below(1000));
}

CSendChannel::~CSendChannel()
{
    // CloseChannel checks each part before touching it, so an earlier explicit close does no harm
    // here.
    CloseChannel();
}

// The ID lives in the input device, not here: it reads 0 before CreateChannel and after
// CloseChannel.
uint32_t CSendChannel::GetChannelID() const
{
    return mpInputDevice ? static_cast<uint32_t>(mpInputDevice->GetChannelID()) : 0;
}

// Without a device the ID is lost. Set it after CreateChannel and before OpenChannel, which copies
// it into the history frames as their SSRC.
void CSendChannel::SetChannelID(uint32_t auId)
{
    if (mpInputDevice)
        mpInputDevice->SetChannelID(auId);
}

int32_t CSendChannel::CreateChannel(uint8_t abyType, SendChannelInfo& arInfo)
{
    mbyChannelType = abyType;
    int32_t iResult = 0;
    if (abyType == TYPE_VIDEO)
        iResult = CreateVideo(arInfo);
    else if (abyType == TYPE_AUDIO)
        iResult = CreateAudio(arInfo);
    else
        EngineLog("CEndPoint::CreateChannel:参数传递错误");
    // A failed create has already run CloseChannel, and an unknown type never made a device, so
    // mpInputDevice is null here and must not be reached.
    if (!iResult)
        return 0;
    // The device gets plain pointers to the codec and to this channel, which is why CloseChannel
    // must end the device first.
    mpInputDevice->SetCodec(m_pCodec.get());
    mpInputDevice->SetSendChannel(this);
    return 1;
}

int32_t CSendChannel::CreateVideo(SendChannelInfo& arInfo)
{
    auto pDevice = std::make_unique<CVideoInputDevice>();
    const SendChannelInfo::Video& rVideo = arInfo.video;
    pDevice->SetFrameSize(rVideo.iWidth, rVideo.iHeight);
    pDevice->SetFrameRate(rVideo.sFramesPerSecond);
    pDevice->SetFrameCallback(rVideo.pFrameCallback, rVideo.pUser);
    // At 15 frames per second a spacing of 10 is raised to 30, while 60 stays as it is.
    if (arInfo.video.sKeyFrameSpacing < 2 * rVideo.sFramesPerSecond)
        arInfo.video.sKeyFrameSpacing = static_cast<int16_t>(2 * rVideo.sFramesPerSecond);
    pDevice->SetKeyFrameSpacing(arInfo.video.sKeyFrameSpacing);
    // The member takes the device before it is opened, so that CloseChannel can clean up if
    // opening fails.
    mpInputDevice = std::move(pDevice);
    auto* pVideo = static_cast<CVideoInputDevice*>(mpInputDevice.get());
    if (!pVideo->OpenDevice()) {
        CloseChannel();
        EngineLog("CEndPoint::CreateChannel:打开视频设备失败");
        return 0;
    }
    mbyVideoDeviceValue = pVideo->GetDeviceValue();
    uint16_t wWidth = 0, wHeight = 0, wBits = 0;
    // Read back after opening, because the encoder below needs the bit depth the device reports.
    pVideo->GetFrameSize(wWidth, wHeight, wBits);
    EngineLog("CSendChannel::CreateChannel:图像 宽:%d,高:%d,颜色:%d.\n", int(wWidth), int(wHeight), int(wBits));
    m_eCodecType = arInfo.byCodecType;
    // The device is already open at this point, so refusing the codec has to go through
    // CloseChannel.
    if (m_eCodecType != CODEC_H264) {
        EngineLog("CEndPoint::CreateChannel:不支持的编码 类型");
        CloseChannel();
        return 0;
    }
    auto pCodec = std::make_unique<CX264CodecNew>();
    // The device got width and height with their sign; the encoder gets only the magnitude, so
    // -480 becomes 480.
    pCodec->SetEncoderParams(std::abs(rVideo.iWidth), std::abs(rVideo.iHeight), rVideo.sFramesPerSecond,
                             rVideo.sBitRate);
    pCodec->SetFrameSize(std::abs(rVideo.iWidth), std::abs(rVideo.iHeight), wBits);
    m_pCodec = std::move(pCodec);
    EngineLog("CEndPoint::CreateChannel:创建CX264CodecNew编码成功 类型");
    return 1;
}

int32_t CSendChannel::CreateAudio(const SendChannelInfo& arInfo)
{
    const SendChannelInfo::Audio& rAudio = arInfo.audio;
    auto pDevice = std::make_unique<CAudioInputDevice>();
    // The length is capped at the array's size, so the name needs no terminating zero and a too
    // large length cannot read past the array.
    const size_t uNameLength = std::min<size_t>(rAudio.wMixingNameLength, std::size(rAudio.szMixingName));
    pDevice->SetMixingSource(rAudio.pMixingSource, std::wstring(rAudio.szMixingName, uNameLength));
    m_eCodecType = arInfo.byCodecType;
    if (m_eCodecType != CODEC_AAC) {
        EngineLog("CEndPoint::CreateChannel: 没有匹配的编码格式!");
        // Handed to the member only so that CloseChannel can tear it down like any other device.
        mpInputDevice = std::move(pDevice);
        CloseChannel();
        return 0;
    }
    auto pCodec = std::make_unique<CAACCodec>();
    pCodec->SetFormatInfo(uint32_t(rAudio.sBitRate), uint32_t(rAudio.u64SamplesPerSec), rAudio.wChannels,
                          uint16_t(rAudio.sBitsPerSample));
    pDevice->SetFormat(rAudio.wChannels, uint32_t(rAudio.u64SamplesPerSec), uint16_t(rAudio.sBitsPerSample));
    // The first argument is the byte size of 2048 samples per channel: 2 channels at 16 bits give
    // 2 * 2048 * 16 / 8 = 8192.
    pDevice->SetFramesPerPack(rAudio.wChannels * 2048 * rAudio.sBitsPerSample / 8, rAudio.wFramesPerPack);
    pDevice->SetPreFilter(false);
    pDevice->SetSilenceDetector(rAudio.bySilenceMode, rAudio.wSilenceParameter, rAudio.bySilenceOff);
    pDevice->SetGainControl(rAudio.byGainMode, rAudio.wGainParameter);
    pDevice->SetFrameCallback(rAudio.pFrameCallback, rAudio.pUser);
    // PublishAac divides by this rate, so it must never be 0.
    muAacSampleRate = rAudio.u64SamplesPerSec ? uint32_t(rAudio.u64SamplesPerSec) : 44100;
    m_pCodec = std::move(pCodec);
    mpInputDevice = std::move(pDevice);
    return 1;
}

// Starts the encoder only; the device was set up by CreateChannel. On failure the device and codec
// stay in place until CloseChannel. Opening again restarts the sent totals from 0.
int32_t CSendChannel::OpenChannel()
{
    mu64FramesSent = 0;
    mu64BytesSent = 0;
    if (mbyChannelType == TYPE_AUDIO) {
        // Kept as the media server's resend history would be; nothing sends
        // through it while media goes out over RTMP.
        mvecSendHistory.clear();
        for (int i = 0; i < HISTORY_FRAMES; ++i) {
            auto pFrame = std::make_unique<CRTP_DataFrame>(HISTORY_PAYLOAD);
            pFrame->SetSSRC(GetChannelID());
            mvecSendHistory.push_back(std::move(pFrame));
        }
    }
    EngineLog("CSendChannel::OpenChannel: Enter");
    if (!m_pCodec || !m_pCodec->Open(CCodec::MODE_ENCODER)) {
        EngineLog("m_pCodec->Open 失败");
        return 0;
    }
    // Asked only after Open has succeeded. If the encoder gives no positive size, the earlier
    // value stays, 1024 at first.
    if (auto* pAac = dynamic_cast<CAACCodec*>(m_pCodec.get()); pAac && pAac->GetEncoderFrameSize() > 0)
        muAacFrameSamples = uint32_t(pAac->GetEncoderFrameSize());
    muOpenTime = static_cast<uint32_t>(EngineClock::NowMs());
    return 1;
}

// The device goes first because it holds plain pointers to the codec and to this channel; freeing
// the codec before it would leave the device with a dangling one. The totals survive the close,
// and a second call does nothing.
void CSendChannel::CloseChannel()
{
    if (mpInputDevice) {
        mpInputDevice->CloseDevice();
        mpInputDevice->SetFrameCallback(nullptr, nullptr);
        mpInputDevice.reset();
    }
    if (m_pCodec) {
        m_pCodec->Close();
        m_pCodec.reset();
    }
    mvecSendHistory.clear();
    if (mpSession) {
        mpSession = nullptr;
        EngineLog("CSendChannel::CloseChannel: closed send channel(type = %d) successed!.\n", int(mbyChannelType));
    }
}

int32_t CSendChannel::SendFrame(const uint8_t* apData, uint32_t auLength, uint32_t auFlag, uint32_t)
{
    EngineLog("CSendChannel::SendFrame m_eCodecType:%d,marked:%d\n", int(m_eCodecType), int(auFlag));
    // The shared pointer keeps the publisher alive for this whole call, even if the session swaps
    // it meanwhile.
    std::shared_ptr<IRtmpPublisher> pPublisher = mpSession ? mpSession->GetPublisher() : nullptr;
    if (!pPublisher) {
        EngineLog("not call setavspushurl mp_rtmpsession is null !!!!!");
        return -1;
    }
    if (!pPublisher->IsConnected()) {
        // Connecting blocks for up to a few seconds: it runs on the session's
        // worker, never under the send lock the caller holds. This frame and
        // those after it are dropped until the link is back.
        mpSession->ReconnectPublisher();
        EngineLog("CSendChannel::SendFrame rtmp server cant connect");
        return 0;
    }
    // An empty frame counts as taken but leaves the totals alone. The check comes after the link
    // check, so even an empty frame can start a reconnect.
    if (apData == nullptr || auLength == 0)
        return 1;
    if (m_eCodecType == CODEC_AAC) {
        PublishAac(*pPublisher, apData, auLength);
    } else if (m_eCodecType == CODEC_H264) {
        pPublisher->SendH264(apData, auLength);
    } else {
        return 1;
    }
    // One call counts as one frame: an audio pack with several AAC frames adds 1 here, and its
    // byte count includes the private headers.
    ++mu64FramesSent;
    mu64BytesSent += auLength;
    return 1;
}

// Splits one audio pack into raw AAC frames and answers how many went out. The configuration
// precedes the first frame whenever the publisher has not marked it as sent.
int32_t CSendChannel::PublishAac(IRtmpPublisher& arPublisher, const uint8_t* apData, uint32_t auLength)
{
    if (!arPublisher.GetConfigSent()) {
        // The configuration the encoder announces, not a fixed one: a player
        // then reads the stream at its true rate and channel count.
        auto* pAac = dynamic_cast<CAACCodec*>(m_pCodec.get());
        const std::vector<uint8_t> vecConfig = pAac ? pAac->GetAudioSpecificConfig() : std::vector<uint8_t>{};
        const int iResult = arPublisher.SendAudioSpecificConfig(vecConfig);
        arPublisher.SetConfigSent(true);
        // The time line restarts with the configuration, so the next frame is stamped 0.
        mu64AacFrames = 0;
        EngineLog("CSendChannel::SendFrame SendAudioSpecificConfig result:%d", iResult);
    }
    // The pack holds frames behind the codec's 8-byte private header; each
    // goes out raw, stamped by its position on the sample time line.
    uint32_t uAt = 0;
    int32_t iSent = 0;
    // Two frames of 200 and 300 bytes make a pack of 516: headers at 0 and 208, and the loop ends
    // at 516. A wrong magic, or a length running past the pack, drops the rest.
    while (uAt + CAACCodec::PRIVATE_HEADER_LEN <= auLength) {
        uint16_t wMagic = 0, wLength = 0;
        std::memcpy(&wMagic, apData + uAt, 2);
        std::memcpy(&wLength, apData + uAt + 2, 2);
        if (wMagic != CAACCodec::PRIVATE_MAGIC || uAt + CAACCodec::PRIVATE_HEADER_LEN + wLength > auLength)
            break;
        // Computed from the total count so that rounding does not add up: with 1024 samples at
        // 44100 Hz, frame 1 is at 23 ms and frame 100 at 2321 ms, not 2300.
        const uint32_t uStamp = static_cast<uint32_t>(mu64AacFrames * muAacFrameSamples * 1000 / muAacSampleRate);
        arPublisher.SendAacRaw(apData + uAt + CAACCodec::PRIVATE_HEADER_LEN, wLength, uStamp);
        ++mu64AacFrames;
        ++iSent;
        uAt += CAACCodec::PRIVATE_HEADER_LEN + wLength;
    }
    return iSent;
}

// Reads plain counters that SendFrame raises, so both must run under the same lock.
int32_t CSendChannel::WriteSenderReport(uint8_t* apTo) const
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    apTo[0] = 0x80;
    apTo[1] = rtcp::PT_SR;
    apTo[2] = apTo[3] = 0;
    rtcp::PutBE32(apTo + 4, GetChannelID());
    rtcp::PutBE32(apTo + 8, uint32_t(tv.tv_sec));
    rtcp::PutBE32(apTo + 12, uint32_t(tv.tv_usec));
    rtcp::PutBE32(apTo + 16, muRtpTimestamp);
    // The report fields are 32 bits wide, so only the low half of each 64-bit total is sent and
    // the values wrap.
    rtcp::PutBE32(apTo + 20, uint32_t(mu64FramesSent));
    rtcp::PutBE32(apTo + 24, uint32_t(mu64BytesSent));
    return rtcp::SENDER_PART_BYTES;
}

void CSendChannel::ReadReceiverReport(const uint8_t* apPacket, uint32_t auLength)
{
    if (auLength < 8 || apPacket[1] != rtcp::PT_RR)
        return;
    // The RTCP length field counts 32-bit words less one: one word of SSRC plus six per block, so
    // 7 means one block and 13 means two.
    const uint32_t uWords = rtcp::GetBE16(apPacket + 2);
    if (uWords < 7)
        return;
    const uint32_t uBlocks = (uWords - 1) / 6;
    // The received size limits the loop as well: a field of 13 in a 32-byte packet yields one
    // block, since the second would end at byte 56.
    for (uint32_t i = 0; i < uBlocks && 8 + (i + 1) * rtcp::REPORT_BLOCK_BYTES <= auLength; ++i)
        TakeReportBlock(apPacket + 8 + i * rtcp::REPORT_BLOCK_BYTES);
}

void CSendChannel::TakeReportBlock(const uint8_t* apBlock)
{
    moRemoteLoss.Take(apBlock, GetChannelID());
}

} // namespace cohost
