/*
 * Decodes received audio on one thread and plays it from another. ReadFrame pushes decoded blocks
 * into a ring of fixed slots guarded by moQueueMutex; PlayStep pops one into mHeld and compares
 * its timestamp with ReferenceTime to play, keep or drop it. The reference comes from the shared
 * sync table when the mic has video, otherwise from an anchor tied to the engine clock. OpenDevice
 * resets this state and starts the thread, and CloseDevice stops it.
 */
#include "QXVideo/device/CAudioOutputDevice.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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
    // The frame borrows mvecReadBuffer's storage, so that vector must not be resized while the
    // device lives.
    m_frame.buf = mvecReadBuffer.data();
    m_frame.capacity = LOCAL_BLOCK_BYTES;
}

CAudioOutputDevice::~CAudioOutputDevice()
{
    // Destroying a joinable std::thread terminates the process, so a thread that CloseDevice has
    // not joined is joined here.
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
    // Going from bits to bytes and from one second to 20 ms divides by 400, written as 5 / 2000: 2
    // × 44100 × 16 × 5 / 2000 = 3528. The 64-bit product keeps high rates from overflowing.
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
    // Set before the thread starts, because ReadFrame leaves its loop as soon as it sees false.
    // The queue was emptied first, so no block of an earlier run is played.
    mbWorking = true;
    mhreqdthread = std::thread([this] { ReadFrame(); });
    return 1;
}

int32_t CAudioOutputDevice::CloseDevice()
{
    mbWorking = false;
    SetFrameCallback(nullptr, nullptr);
    EngineLog("CAudioOutputDevice::CloseDevice mbWorking false");
    // A thread cannot join itself, so a call made from the output thread skips the wait. In other
    // cases ReadFrame has ended before the state goes to closed.
    if (mhreqdthread.joinable() && mhreqdthread.get_id() != std::this_thread::get_id()) mhreqdthread.join();
    CAvSyncTable::AvSyncTable().SetState(MicIndex(), 1);
    EngineLog("CAudioOutputDevice::CloseDevice:: close device OK.");
    return 1;
}

// Reads at most one frame per turn. The sleep comes first, so the early continue paths do not
// spin, and an exception derived from std::exception costs one turn instead of the thread.
void CAudioOutputDevice::ReadFrame()
{
    while (mbWorking) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        try {
            if (!mpRecvChannel || !mpCodec) continue;
            m_frame.capacity = LOCAL_BLOCK_BYTES;
            if (mpRecvChannel->ReadRtmpFrame(m_frame) != 0) continue;
            // Counted before decoding, so a frame that fails to decode still raises the count
            // PlayStep consults.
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
    // A full queue refuses the new block and keeps the older ones.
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

// Copies the block out under the lock, so PushPcm may reuse the slot as soon as the lock is
// released.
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
    // No video to follow: the stream's own time runs with the clock from the
    // frame it was anchored at. A stream whose time jumps (a restart goes
    // back, a gap goes far ahead) or that fell behind the clock by more than
    // the drop window (a stall) is anchored again at this frame; otherwise
    // every later frame would wait or be dropped for good.
    const uint64_t uNow = EngineClock::NowMs();
    // The signed difference survives timestamp wraparound: 5 after 4294967291 is a step of 10. A
    // held frame judged again gives 0, which is no jump.
    const int32_t iStep = int32_t(auFrameTimestamp - muLastTimestamp);
    bool bAnchor = !mbAnchored || iStep < 0 || iStep > int32_t(EARLY_LIMIT_MS);
    if (!bAnchor) {
        const uint32_t t = muAnchorTimestamp + uint32_t(uNow - muAnchorClock);
        bAnchor = int32_t(t - auFrameTimestamp) >= int32_t(DROP_AFTER_MS);
    }
    if (bAnchor) {
        if (mbAnchored)
            EngineLog("audio mic:%u,stream time jumps from %u to %u, clock anchored again!\n", uMic, muLastTimestamp,
                      auFrameTimestamp);
        mbAnchored = true;
        muAnchorTimestamp = auFrameTimestamp;
        muAnchorClock = uNow;
    }
    muLastTimestamp = auFrameTimestamp;
    // Anchored at 1000, a call 300 ms later returns 1300, so a frame stamped 1250 is 50 ms late.
    // Right after anchoring the result is the frame's own timestamp, and PlayStep plays it at
    // once.
    return muAnchorTimestamp + uint32_t(uNow - muAnchorClock);
}

void CAudioOutputDevice::HandSilence()
{
    STRU_CALLBACK_FRAME frame { muChannelId, mvecSilence.data(), SILENCE_BYTES };
    Deliver(frame);
}

int32_t CAudioOutputDevice::Play(float afGain)
{
    const uint32_t uLength = mHeld.uLength;
    memcpy(mvecPlay.data(), mHeld.byData, uLength);
    if (afGain != 1.0f && mwBitsPerSample == 16) {
        for (uint32_t i = 0; i + 1 < uLength; i += 2) {
            int16_t iSample = 0;
            memcpy(&iSample, mvecPlay.data() + i, 2);
            // Clamped before the conversion to 16 bits: 20000 at gain 2.0 gives 40000 and is held
            // at 32767.
            const float fScaled = std::clamp(float(iSample) * afGain, -32768.0f, 32767.0f);
            iSample = int16_t(std::lround(fScaled));
            memcpy(mvecPlay.data() + i, &iSample, 2);
        }
    }
    // Released whatever the callback answers: a failed delivery is logged and the frame is not
    // offered again.
    mbHolding = false;
    mCallbackFrame = { muChannelId, mvecPlay.data(), uLength };
    if (!Deliver(mCallbackFrame))
        EngineLog("CAudioOutputDevice::ReadFrame 调用用户的回调函数 失败！mpDrawProc:%p,mpUserPara:%p\n",
                  reinterpret_cast<void*>(mpDrawProc), mpUserPara);
    return 1;
}

// Judges held frames until one is played, one is kept or the queue runs out. With a video
// reference of 1000, a frame at 1150 plays and one at 1200 stays held. One at 950 plays if the
// count is above 0, otherwise it stays held and silence goes out. One at 800 plays, and one at 400
// is dropped and the next judged. mHeld, mbHolding and the anchor have no lock, so two threads
// must not call this at once.
int32_t CAudioOutputDevice::PlayStep(int32_t aiBytesPer20ms, int32_t& arResult, float afGain)
{
    const uint32_t uMic = MicIndex();
    bool bDropped = false;
    for (;;) {
        if (!mbHolding) {
            if (!Pop(mHeld)) {
                if (bDropped) {
                    EngineLog("audio mic:%u,all buffered audio dropped!\n", uMic);
                } else {
                    EngineLog("audio mic:%u,buffer be empty,the result is:%d!\n", uMic, arResult);
                    mCallbackFrame = { muChannelId, mvecSilence.data(), SILENCE_BYTES };
                }
                // With nothing played, the answer follows the caller's arResult, which is read
                // here and not changed.
                return arResult > 0 ? 1 : 0;
            }
            mbHolding = true;
        }
        const uint32_t t = ReferenceTime(mHeld.uTimestamp);
        const int32_t c = CAvSyncTable::AvSyncTable().GetCount(uMic);
        const uint32_t s = mHeld.uTimestamp;
        // A frame on time or a little ahead plays whole (one exactly on the
        // reference time too: it is audio, not a marker).
        if (s >= t) {
            if (s - t <= EARLY_LIMIT_MS) return Play(afGain);
            EngineLog("audio mic:%u,the result is:%d,audio time[%u] is early than video time[%u],count:%d!\n", uMic,
                      arResult, s, t, c);
            return arResult > 0 ? 1 : 0;
        }
        const uint32_t d = t - s;
        if (c <= 0 && d <= WAIT_FOR_VIDEO_MS) {
            EngineLog("audio mic:%u,audio time[%u] waits for video time[%u]!\n", uMic, s, t);
            HandSilence();
            return arResult > 0 ? 1 : 0;
        }
        if (d < DROP_AFTER_MS) return Play(afGain);
        EngineLog("audio mic:%u,drop audio data from buffer,audio time[%u],video time[%u],drop it!\n", uMic, s, t);
        // The next frame is judged by the same rules as any other.
        mbHolding = false;
        bDropped = true;
    }
}

} // namespace cohost
