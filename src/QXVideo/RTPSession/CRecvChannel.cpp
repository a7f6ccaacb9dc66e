/*
 * Builds a device, a decoder and a ring for one stream, hands the device frames pulled over RTMP,
 * and tracks the sequence numbers and jitter of the RTP frames for reports. CreateChannel sets the
 * parts up, StartProcess opens them, and CloseChannel takes them down and may be called again. The
 * device keeps raw pointers to the decoder and the channel, so it is closed before either goes.
 * The RTMP read neither touches the ring nor takes its mutex.
 */
#include "QXVideo/RTPSession/CRecvChannel.h"

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRTP_DataFrame.h"
#include "QXVideo/RTPSession/RtcpPackets.h"
#include "QXVideo/codec/CAACCodec.h"
#include "QXVideo/codec/CX264Codec.h"
#include "QXVideo/codec/CX264CodecNew.h"
#include "QXVideo/device/CAudioOutputDevice.h"
#include "QXVideo/device/CVideoOutputDevice.h"
#include "QXVideo/rtmp_recv/Crtmp_Manager.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace cohost {

namespace {

uint64_t NowMicroseconds()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}

} // namespace

CRecvChannel::CRecvChannel(int64_t ai64EndpointID, CRtpSession* apSession, int32_t aiEndpointSlot, int32_t aiMicIndex)
    : mpSession(apSession)
    , miEndPointId(ai64EndpointID)
    , miEndpointSlot(aiEndpointSlot)
{
    muMicIndex = uint32_t(aiMicIndex);
}

CRecvChannel::~CRecvChannel()
{
    CloseChannel();
}

void CRecvChannel::SetChannelID(uint32_t auId)
{
    muChannelId = auId;
    if (mpOutputDevice)
        mpOutputDevice->SetChannelID(auId);
}

// Slots are allocated up front, so inserting a frame whose buffer is no larger than 1036 bytes
// copies without allocating. The read and write positions are left alone; StartProcess puts them
// back to 0.
int32_t CRecvChannel::CreateRing(int32_t aiLength)
{
    std::scoped_lock oLock(moChannelMutex);
    mvecRing.clear();
    mvecRing.reserve(size_t(aiLength));
    for (int32_t i = 0; i < aiLength; ++i)
        mvecRing.push_back(std::make_unique<CRTP_DataFrame>(RING_PAYLOAD));
    mvecSlotFlags.assign(size_t(aiLength), 0);
    miRingLength = aiLength;
    return 1;
}

int32_t CRecvChannel::CreateChannel(uint8_t abyDeviceType, const RecvChannelInfo& arInfo)
{
    miDeviceType = abyDeviceType;
    mbyCodecType = arInfo.byCodecType;
    if (abyDeviceType == DEVICE_VIDEO) {
        const RecvChannelInfo::Video& rVideo = arInfo.video;
        auto pDevice = std::make_unique<CVideoOutputDevice>();
        if (!pDevice->SetFrameSize(rVideo.sWidth, rVideo.sHeight, uint16_t(rVideo.sBitCount))) {
            CloseChannel();
            return 0;
        }
        pDevice->SetFrameCallback(rVideo.pFrameCallback, rVideo.pUser);
        miPlayDelay = 1400;
        miPlayDelayTimes3 = 4200;
        // The member takes the device before the codec is chosen, so that CloseChannel can close
        // it if the codec type is not supported.
        mpOwnedOutputDevice = std::move(pDevice);
        // The width is compared without its sign: 160 or -160 gives 300 slots, 640 gives 600.
        CreateRing(std::abs(rVideo.sWidth) <= 200 ? RING_SHORT : RING_LONG);
        const int32_t iWidth = std::abs(rVideo.sWidth), iHeight = std::abs(rVideo.sHeight);
        if (mbyCodecType == CODEC_H264) {
            auto pCodec = std::make_unique<CX264CodecNew>();
            pCodec->SetFrameSize(iWidth, iHeight, rVideo.sBitCount);
            m_pCodec = std::move(pCodec);
        } else if (mbyCodecType == CODEC_H264_OLD) {
            auto pCodec = std::make_unique<CX264Codec>();
            pCodec->SetFrameSize(iWidth, iHeight, rVideo.sBitCount);
            m_pCodec = std::move(pCodec);
        } else {
            CloseChannel();
            return 0;
        }
    } else if (abyDeviceType == DEVICE_AUDIO) {
        const RecvChannelInfo::Audio& rAudio = arInfo.audio;
        auto pDevice = std::make_unique<CAudioOutputDevice>();
        pDevice->SetFrameCallback(rAudio.pFrameCallback, rAudio.pUser);
        pDevice->SetFormat(rAudio.wChannels, uint32_t(rAudio.u64SamplesPerSec), uint16_t(rAudio.sBitsPerSample));
        miPlayDelay = rAudio.iPlayDelay;
        miPlayDelayTimes3 = rAudio.iPlayDelay * 3;
        mpOwnedOutputDevice = std::move(pDevice);
        CreateRing(RING_SHORT);
        if (mbyCodecType != CODEC_AAC) {
            CloseChannel();
            return 0;
        }
        auto pCodec = std::make_unique<CAACCodec>();
        pCodec->SetFormatInfo(uint32_t(rAudio.sBitRate), uint32_t(rAudio.u64SamplesPerSec), rAudio.wChannels,
                              uint16_t(rAudio.sBitsPerSample));
        m_pCodec = std::move(pCodec);
    } else {
        CloseChannel();
        return 0;
    }
    // Reached once the device, ring and codec are all built. The device borrows the codec and this
    // channel, so both have to outlive its thread.
    mpOutputDevice = mpOwnedOutputDevice.get();
    mpOutputDevice->SetCodec(m_pCodec.get());
    mpOutputDevice->SetRecvChannel(this);
    return 1;
}

int32_t CRecvChannel::StartProcess()
{
    {
        std::scoped_lock oLock(moChannelMutex);
        miReadPos = miWritePos = 0;
        muCumulativeLost = 0;
        mi64Received = mi64Lost = 0;
    }
    // The codec is opened before the device that uses it, and a codec failure leaves the device
    // unopened. Either failure ends in CloseChannel, which frees both, so a retry needs
    // CreateChannel again.
    const bool bCodec = m_pCodec && m_pCodec->Open(CCodec::MODE_DECODER);
    const bool bDevice = bCodec && mpOutputDevice && mpOutputDevice->OpenDevice();
    if (bCodec && bDevice) {
        muReceiveStart = uint32_t(EngineClock::NowMs());
        miState = STATE_STARTED;
        return 1;
    }
    CloseChannel();
    EngineLog("CRecvChannel::StartProcess: OutputDevice(TYPE:%d) or Codec Open failed!\n", miDeviceType);
    return 0;
}

void CRecvChannel::CloseChannel()
{
    // A second call, such as the destructor's after an explicit close, ends here.
    if (!mpOwnedOutputDevice && !m_pCodec && mvecRing.empty())
        return;
    EngineLog("CRecvChannel::CloseChannel start");
    mvecKeyFrame.clear();
    if (mpOwnedOutputDevice) {
        // Joins the device's thread: nothing reads this channel afterwards.
        mpOwnedOutputDevice->CloseDevice();
        mpOwnedOutputDevice->SetFrameCallback(nullptr, nullptr);
        mpOwnedOutputDevice.reset();
        mpOutputDevice = nullptr;
    }
    if (m_pCodec) {
        m_pCodec->Close();
        m_pCodec.reset();
    }
    {
        // The receive thread may be inserting; once the length is 0, InsertRtpFrame returns before
        // it touches a slot.
        std::scoped_lock oLock(moChannelMutex);
        mvecRing.clear();
        mvecSlotFlags.clear();
        miRingLength = 0;
    }
    EngineLog("CRecvChannel::CloseChannel: closed the receive channel(DeviceType = %d) successed!\n", miDeviceType);
}

int32_t CRecvChannel::ReadRtmpFrame(STRU_RTMP_FRAME& arFrame)
{
    Crtmp_Manager* pManager = mpRtmpManager.load();
    if (!pManager)
        return -1;
    // Held for the read: a new URL or a stop cannot free the receiver meanwhile.
    const auto pRecv = pManager->GetReceiver();
    if (!pRecv)
        return -1;
    // A channel built bare has codec 0 and goes by its device type: H264 for video, otherwise AAC.
    const uint8_t byCodec = mbyCodecType ? uint8_t(mbyCodecType) : uint8_t(miDeviceType == DEVICE_VIDEO ? CODEC_H264 : CODEC_AAC);
    const int iIndex = int(muMicIndex);
    if (byCodec == CODEC_AAC) {
        // The first audio frame's timestamp is neither compared nor stored, so it cannot raise the
        // restart flag. The first-audio flag stays set until a read succeeds.
        if (pRecv->GetFirstAudio()) {
            const int32_t iResult = pRecv->GetAudioData(arFrame);
            if (iResult == 0)
                pRecv->SetFirstAudio(0);
            muLastAudioRead = uint32_t(EngineClock::NowMs());
            EngineLog("CRecvChannel::ReadRtmpFrame frame GetAudioData :%d,result:%d index:%d\n", 1, iResult, iIndex);
            return iResult;
        }
        const uint32_t uNow = uint32_t(EngineClock::NowMs());
        const int32_t iResult = pRecv->GetAudioData(arFrame);
        if (iResult != 0) {
            EngineLog("CRecvChannel::ReadRtmpFrame cant read audio frame index:%d\n", iIndex);
            return iResult;
        }
        muLastAudioRead = uNow;
        // A timestamp that goes back, say from 5000 to 40, is taken as a restart. Audio sets the
        // flag to 1, while video sets it to 0 when its own timestamps step back. An equal
        // timestamp leaves it alone.
        if (arFrame.timestamp < pRecv->GetLastAudioTimestamp()) {
            pRecv->SetRestart(1);
            EngineLog("readrtmpframe restart true");
        }
        pRecv->SetLastAudioTimestamp(arFrame.timestamp);
        EngineLog("CRecvChannel::ReadRtmpFrame:getaudiodata %d,timestamp:%u index:%d\n", int(arFrame.length),
                  arFrame.timestamp, iIndex);
        return 0;
    }
    if (byCodec == CODEC_H264) {
        const int32_t iResult = pRecv->GetVideoData(arFrame);
        if (iResult == -1) {
            EngineLog("CRecvChannel::ReadRtmpFrame cant read video frame index:%d\n", iIndex);
            return -1;
        }
        if (arFrame.timestamp < pRecv->GetLastVideoTimestamp()) {
            pRecv->SetRestart(0);
            EngineLog("readrtmpframe restart false last_videotimestamp:%u,timestamp:%u index:%d\n",
                      pRecv->GetLastVideoTimestamp(), arFrame.timestamp, iIndex);
        }
        pRecv->SetLastVideoTimestamp(arFrame.timestamp);
        if (iResult != 0)
            return iResult;
        EngineLog("CRecvChannel::ReadRtmpFrame getvideodata:%d,timestamp:%u index:%d\n", int(arFrame.length),
                  arFrame.timestamp, iIndex);
        return 0;
    }
    return -1;
}

// The caller holds moChannelMutex and passes a slot inside the ring. The write position ends just
// after this frame, which is how InsertRtpFrame finds the newest frame at miWritePos - 1.
void CRecvChannel::PlaceForward(int32_t aiSlot, const CRTP_DataFrame& arFrame)
{
    mvecRing[size_t(aiSlot)]->CopyFrom(arFrame);
    mvecSlotFlags[size_t(aiSlot)] = 1;
    miWritePos = (aiSlot + 1) % miRingLength;
    UpdateStatistics(arFrame);
}

int32_t CRecvChannel::InsertRtpFrame(const CRTP_DataFrame& arFrame)
{
    std::scoped_lock oLock(moChannelMutex);
    const int32_t N = miRingLength;
    if (N <= 0)
        return 0;
    const uint16_t usSequence = arFrame.GetSequenceNumber();
    const int32_t iLast = (miWritePos - 1 + N) % N;
    const uint16_t usLastSequence = mvecRing[size_t(iLast)]->GetSequenceNumber();
    // Equal positions mean an empty ring, so a filled one must stay short of N positions.
    if (miReadPos == miWritePos) {
        mbStarted = true;
        muReceiveStart = uint32_t(EngineClock::NowMs());
        const uint16_t d = uint16_t(usSequence - musRecordedSequence);
        if (mvecSlotFlags[size_t(iLast)] && usLastSequence == musRecordedSequence && d < 30)
            PlaceForward((iLast + d) % N, arFrame);
        else
            PlaceForward(miWritePos, arFrame);
        return 1;
    }
    const int32_t iCount = (miWritePos - miReadPos + N) % N;
    const uint16_t d = uint16_t(usSequence - usLastSequence);
    // Unsigned 16-bit subtraction carries over the wrap: 65535 followed by 1 gives d = 2, leaving
    // one slot as a gap. A repeat of the newest frame gives 0 and overwrites its own slot. The d +
    // 2 <= N test keeps the loop from dropping more than the iCount positions in use. With N =
    // 300, 298 in use and d = 1, one is dropped and 298 are in use afterwards.
    if (d < 30 && d + 2 <= N) {
        // Nothing reads this ring: when the frame does not fit, the oldest
        // frames give way, so the statistics keep following the stream.
        for (int32_t iExcess = iCount + d + 2 - N; iExcess > 0; --iExcess) {
            mvecSlotFlags[size_t(miReadPos)] = 0;
            miReadPos = (miReadPos + 1) % N;
        }
        PlaceForward((iLast + d) % N, arFrame);
        return 1;
    }
    const uint16_t uBack = uint16_t(usLastSequence - usSequence);
    // With the newest at 100 and 97 arriving, uBack is 3 and the slot is three before iLast,
    // provided at least 4 positions are in use.
    if (uBack < iCount) {
        // Late, but still inside the ring: it fills its gap; the write
        // position stays with the newest frame.
        const int32_t iSlot = (iLast - uBack + N) % N;
        mvecRing[size_t(iSlot)]->CopyFrom(arFrame);
        mvecSlotFlags[size_t(iSlot)] = 1;
        UpdateStatistics(arFrame);
        return 1;
    }
    return 0;
}

void CRecvChannel::UpdateStatistics(const CRTP_DataFrame& arFrame)
{
    // Jitter in milliseconds: the engine's frame time stamps count ms.
    const uint64_t uArrivalUs = NowMicroseconds();
    const uint32_t uTimestamp = arFrame.GetTimestamp();
    if (mbHaveArrival) {
        const double dArrival = double(int64_t(uArrivalUs - mu64LastArrivalUs)) / 1000.0;
        // Cast to signed so that a late frame gives a negative step and a wrap of the 32-bit
        // timestamp a small one.
        const double dSent = double(int32_t(uTimestamp - muLastFrameTimestamp));
        const double D = dArrival - dSent;
        // RFC 3550's smoothing by 1/16: frames stamped 40 ms apart that arrive 56 ms apart give D
        // = 16 and raise a jitter of 0 to 1. The fraction stays in mdJitter; muJitter is the whole
        // milliseconds that are reported.
        mdJitter += (std::fabs(D) - mdJitter) / 16.0;
        muJitter = uint32_t(mdJitter);
    }
    mbHaveArrival = true;
    mu64LastArrivalUs = uArrivalUs;
    muLastFrameTimestamp = uTimestamp;

    const uint16_t usSequence = arFrame.GetSequenceNumber();
    if (!mbSequenceSeeded) {
        mbSequenceSeeded = true;
        musHighestSequence = usSequence;
        muBaseSequence = usSequence;
        return;
    }
    if (usSequence > musHighestSequence) {
        musHighestSequence = usSequence;
    } else if (usSequence < musHighestSequence
               && uint16_t(usSequence - musHighestSequence) < uint16_t(musHighestSequence - usSequence)) {
        // A lower number counts as a wrap if it is nearer going forward. From 65534 to 1 is 3
        // forward and 65533 back, so the extended number becomes 65537; 97 after 100 is 3 back and
        // is ignored.
        muWrapCount += 65536;
        musHighestSequence = usSequence;
    }
}

int32_t CRecvChannel::SetKeyFrame(const uint8_t* apData, uint32_t auLength)
{
    if (apData == nullptr)
        return 0;
    mvecKeyFrame.assign(apData, apData + auLength);
    EngineLog("设置关键帧!／n");
    return 1;
}

int32_t CRecvChannel::WriteReportBlock(uint8_t* apTo) const
{
    const int64_t iTotal = mi64Received + mi64Lost;
    // A fraction of 1 would be 256: it is held to 255, what the 8-bit field carries.
    const uint32_t uFraction = iTotal > 0 ? uint32_t(std::min<int64_t>(255, mi64Lost * 256 / iTotal)) : 0;
    rtcp::PutBE32(apTo, muChannelId);
    rtcp::PutBE32(apTo + 4, uFraction << 24 | (muCumulativeLost & 0xffffff));
    rtcp::PutBE32(apTo + 8, GetExtendedHighestSequence());
    rtcp::PutBE32(apTo + 12, muJitter);
    // In RFC 3550 zeros in these last two words mean that no sender report has been received.
    rtcp::PutBE32(apTo + 16, 0);
    rtcp::PutBE32(apTo + 20, 0);
    return rtcp::REPORT_BLOCK_BYTES;
}

void CRecvChannel::ReadRtcpPacket(const uint8_t* apPacket, uint32_t auLength)
{
    if (apPacket == nullptr || auLength < 8)
        return;
    // The stated length (words × 4, one word short of RFC 3550's count) is
    // what the server's reports are read by; never more than what arrived.
    const uint32_t uStated = std::min<uint32_t>(uint32_t(rtcp::GetBE16(apPacket + 2)) * 4, auLength);
    uint32_t uFirst = 0, uBlocks = 0;
    if (apPacket[1] == rtcp::PT_RR) {
        uint32_t uSender = 0;
        std::memcpy(&uSender, apPacket + 4, 4); // host order, as the server writes it
        if (uSender > 1 || uStated < 4)
            return;
        uFirst = 8;
        // The stated length leaves out the first 4 bytes, and the sender's 4 are taken off here. A
        // report with one block is 32 bytes with a length field of 7: (28 - 4) / 24 = 1 block,
        // starting at byte 8.
        uBlocks = (uStated - 4) / rtcp::REPORT_BLOCK_BYTES;
    } else if (apPacket[1] == rtcp::PT_SR) {
        if (uStated < 24)
            return;
        uFirst = 28;
        uBlocks = (uStated - 24) / rtcp::REPORT_BLOCK_BYTES;
    } else {
        return;
    }
    // The block must also end within what arrived: a stated 28 in a 30-byte packet gives one
    // block, but 8 + 24 is past 30 and it is skipped.
    for (uint32_t i = 0; i < uBlocks && uFirst + (i + 1) * rtcp::REPORT_BLOCK_BYTES <= auLength; ++i)
        TakeReportBlock(apPacket + uFirst + i * rtcp::REPORT_BLOCK_BYTES);
}

void CRecvChannel::TakeReportBlock(const uint8_t* apBlock)
{
    moRemoteLoss.Take(apBlock, muChannelId);
}

void CRecvChannel::UpdateLocalLoss(float& arLoss, float& arKept)
{
    const int64_t iTotal = mi64Received + mi64Lost;
    const float x = iTotal > 0 ? float(mi64Lost) / float(iTotal) : 0.0f;
    // Half the new value, half the old: a kept 0.2 and a period without loss give 0.1. Calling
    // again halves again, so call it once per period and before ResetStatistics, which clears the
    // counters.
    mfLocalLoss = (mfLocalLoss + x) / 2.0f;
    arLoss = x;
    arKept = mfLocalLoss;
}

void CRecvChannel::ResetStatistics()
{
    moRemoteLoss.fLast = 0;
    mi64Received = 0;
    mi64Lost = 0;
    // The highest sequence, the wraps, the jitter and the running averages live on; the new period
    // starts from the current highest number.
    muBaseSequence = musHighestSequence;
}

void CRecvChannel::SetRecvChannelState(uint32_t auState)
{
    if (mpOutputDevice)
        mpOutputDevice->SetState(auState);
}

} // namespace cohost
