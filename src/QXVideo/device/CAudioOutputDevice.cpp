#include "QXVideo/device/CAudioOutputDevice.h"

#include <chrono>
#include <cstring>
#include <exception>

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/codec/CCodec.h"
#include "QXVideo/device/CAvSyncTable.h"

namespace cohost {

CAudioOutputDevice::CAudioOutputDevice()
    : mvecDecode(PCM_BYTES), mvecPlay(PCM_BYTES), mvecSilence(PCM_BYTES, 0), mvecReadBuffer(LOCAL_BLOCK_BYTES),
      mvecQueue(QUEUE_SLOTS)
{
    m_frame.buf = mvecReadBuffer.data();
    m_frame.capacity = LOCAL_BLOCK_BYTES;
}

CAudioOutputDevice::~CAudioOutputDevice()
{
    mbWorking = false;
    if (mhreqdthread.joinable()) {
        EngineLog(" CAudioOutputDevice::~CAudioOutputDevice pthread_join mhreqdthread:%d\n", 1);
        mhreqdthread.join();
    }
}

void CAudioOutputDevice::SetFormat(uint16_t awChannels, uint32_t adwSamplesPerSec, uint16_t awBitsPerSample)
{
    mwChannels = awChannels;
    mdwSamplesPerSec = adwSamplesPerSec;
    mwBitsPerSample = awBitsPerSample;
    miBytesPer20ms = int32_t(uint64_t(awChannels) * adwSamplesPerSec * awBitsPerSample * 5 / 2000);
}

int32_t CAudioOutputDevice::OpenDevice()
{
    if (mbWorking) return 1;
    mCallbackFrame.u64Value = muChannelId;
    mCallbackFrame.uLength = 0;
    CAvSyncTable::AvSyncTable().SetState(MicIndex(), 0);
    {
        std::lock_guard<std::mutex> lock(moQueueMutex);
        muRead = muWrite = muQueued = 0;
    }
    mbHolding = false;
    mbAnchored = false;
    mbWorking = true;
    mhreqdthread = std::thread([this] { ReadFrame(); });
    return 1;
}

int32_t CAudioOutputDevice::CloseDevice()
{
    mbWorking = false;
    SetFrameCallback(nullptr, nullptr);
    EngineLog("CAudioOutputDevice::CloseDevice mbWorking false");
    if (mhreqdthread.joinable() && mhreqdthread.get_id() != std::this_thread::get_id()) mhreqdthread.join();
    CAvSyncTable::AvSyncTable().SetState(MicIndex(), 1);
    EngineLog("CAudioOutputDevice::CloseDevice:: close device OK.");
    return 1;
}

void CAudioOutputDevice::ReadFrame()
{
    while (mbWorking) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            if (!mpRecvChannel || !mpCodec) continue;
            m_frame.capacity = LOCAL_BLOCK_BYTES;
            if (mpRecvChannel->ReadRtmpFrame(m_frame) != 0) continue;
            CAvSyncTable::AvSyncTable().IncrementCount(MicIndex());
            int32_t iOut = 0;
            if (mpCodec->DeCodec(m_frame.buf, int32_t(m_frame.length), mvecDecode.data(), PCM_BYTES, iOut, 1) && iOut > 0) {
                PushPcm(m_frame.timestamp, mvecDecode.data(), uint32_t(iOut));
                EngineLog("CAudioOutputDevice::ReadFrame: DeCodec audio data success! %d \n", iOut);
            } else {
                EngineLog("CAudioOutputDevice::ReadFrame: DeCodec audio data failed! %d \n", iOut);
            }
        } catch (const std::exception&) {
            EngineLog("CWavePlay::DealMixSound 异常1");
        }
    }
    EngineLog("the read thread stop work!");
}

int32_t CAudioOutputDevice::PushPcm(uint32_t auTimestamp, const uint8_t* apPcm, uint32_t auLength)
{
    if (auLength > SLOT_BYTES) return 0;
    std::lock_guard<std::mutex> lock(moQueueMutex);
    if (muQueued == QUEUE_SLOTS) {
        EngineLog("CAudioOutputDevice::PushPcm queue full, frame %u dropped\n", auTimestamp);
        return 0;
    }
    PcmSlot& slot = mvecQueue[muWrite];
    slot.uTimestamp = auTimestamp;
    slot.uLength = auLength;
    memcpy(slot.byData, apPcm, auLength);
    muWrite = (muWrite + 1) % QUEUE_SLOTS;
    ++muQueued;
    return 1;
}

bool CAudioOutputDevice::Pop(PcmSlot& arOut)
{
    std::lock_guard<std::mutex> lock(moQueueMutex);
    if (muQueued == 0) return false;
    const PcmSlot& slot = mvecQueue[muRead];
    arOut.uTimestamp = slot.uTimestamp;
    arOut.uLength = slot.uLength;
    memcpy(arOut.byData, slot.byData, slot.uLength);
    muRead = (muRead + 1) % QUEUE_SLOTS;
    --muQueued;
    return true;
}

uint32_t CAudioOutputDevice::QueuedFrames() const
{
    std::lock_guard<std::mutex> lock(moQueueMutex);
    return muQueued;
}

uint32_t CAudioOutputDevice::ReferenceTime(uint32_t auFrameTimestamp)
{
    const uint32_t uMic = MicIndex();
    if (CAvSyncTable::AvSyncTable().HasVideo(uMic)) return CAvSyncTable::AvSyncTable().GetReferenceTime(uMic);
    // No video to follow: the stream's own time runs with the clock from its first frame.
    const uint64_t uNow = EngineClock::NowMs();
    if (!mbAnchored) {
        mbAnchored = true;
        muAnchorTimestamp = auFrameTimestamp;
        muAnchorClock = uNow;
    }
    return muAnchorTimestamp + uint32_t(uNow - muAnchorClock);
}

void CAudioOutputDevice::HandSilence()
{
    STRU_CALLBACK_FRAME frame { muChannelId, mvecSilence.data(), SILENCE_BYTES };
    Deliver(frame);
}

int32_t CAudioOutputDevice::Play(uint32_t auLength)
{
    const uint32_t uLength = std::min<uint32_t>(auLength, mHeld.uLength);
    memcpy(mvecPlay.data(), mHeld.byData, uLength);
    mbHolding = false;
    mCallbackFrame = { muChannelId, mvecPlay.data(), uLength };
    if (!Deliver(mCallbackFrame))
        EngineLog("CAudioOutputDevice::ReadFrame 调用用户的回调函数 失败！mpDrawProc:%p,mpUserPara:%p\n",
                  reinterpret_cast<void*>(mpDrawProc), mpUserPara);
    return 1;
}

int32_t CAudioOutputDevice::PlayStep(int32_t aiBytesPer20ms, int32_t& arResult)
{
    const uint32_t uMic = MicIndex();
    if (!mbHolding) {
        if (!Pop(mHeld)) {
            EngineLog("audio mic:%u,buffer be empty,the result is:%d!\n", uMic, arResult);
            mCallbackFrame = { muChannelId, mvecSilence.data(), SILENCE_BYTES };
            return arResult > 0 ? 1 : 0;
        }
        mbHolding = true;
    }
    const uint32_t t = ReferenceTime(mHeld.uTimestamp);
    const int32_t c = CAvSyncTable::AvSyncTable().GetCount(uMic);
    uint32_t s = mHeld.uTimestamp;
    if (s > t) {
        if (s - t <= EARLY_LIMIT_MS) return Play(mHeld.uLength);
        EngineLog("audio mic:%u,the result is:%d,audio time[%u] is early than video time[%u],count:%d!\n", uMic, arResult,
                  s, t, c);
        return arResult > 0 ? 1 : 0;
    }
    for (;;) {
        if (s == t) return Play(0);
        const uint32_t d = t - s;
        if (c <= 0 && d <= WAIT_FOR_VIDEO_MS) {
            EngineLog("audio mic:%u,audio time[%u] waits for video time[%u]!\n", uMic, s, t);
            HandSilence();
            return arResult > 0 ? 1 : 0;
        }
        if (d < DROP_AFTER_MS) return Play(mHeld.uLength);
        EngineLog("audio mic:%u,drop audio data from buffer,audio time[%u],video time[%u],drop it!\n", uMic, s, t);
        if (!Pop(mHeld)) {
            mbHolding = false;
            EngineLog("audio mic:%u,all buffered audio dropped!\n", uMic);
            return arResult > 0 ? 1 : 0;
        }
        s = mHeld.uTimestamp;
        if (s >= t) return Play(0);
    }
}

} // namespace cohost
