// Plays one mic's audio: its own thread takes AAC frames from the receive
// channel every 10 ms, decodes them and queues the PCM; the session's wave
// player calls PlayStep every 5 ms, which hands the next block to the frame
// callback in step with the mic's video reference time (or, for a mic without
// video, free-running against the clock). Frames too early wait, frames too
// late are dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "QXVideo/device/COutputDevice.h"
#include "QXVideo/rtmp_recv/STRU_RTMP_FRAME.h"

namespace cohost {

class CAudioOutputDevice : public COutputDevice {
public:
    static constexpr int32_t PCM_BYTES = 44100;
    static constexpr int32_t QUEUE_SLOTS = 20;
    static constexpr uint32_t SLOT_BYTES = 10240;
    static constexpr uint32_t LOCAL_BLOCK_BYTES = 2056; // larger AAC frames are dropped
    static constexpr uint32_t SILENCE_BYTES = 3528;      // 20 ms of 44.1 kHz 16-bit stereo
    static constexpr uint32_t EARLY_LIMIT_MS = 199;
    static constexpr uint32_t DROP_AFTER_MS = 600;
    static constexpr uint32_t WAIT_FOR_VIDEO_MS = 99;

    CAudioOutputDevice();
    ~CAudioOutputDevice() override;

    void SetFormat(uint16_t awChannels, uint32_t adwSamplesPerSec, uint16_t awBitsPerSample);
    int32_t OpenDevice() override;
    // Stops and joins the output thread, so the channel may go right after.
    int32_t CloseDevice() override;
    // The wave player's step: answers 1 when a block went to the callback.
    // 16-bit blocks are scaled by afGain on their way (clamped to the range).
    int32_t PlayStep(int32_t aiBytesPer20ms, int32_t& arResult, float afGain = 1.0f);

    // One decoded block into the queue (the output thread's step); answers 0
    // when the queue is full or the block larger than a slot.
    int32_t PushPcm(uint32_t auTimestamp, const uint8_t* apPcm, uint32_t auLength);
    int32_t GetBytesPer20ms() const { return miBytesPer20ms; }
    bool IsWorking() const { return mbWorking.load(); }
    uint32_t QueuedFrames() const;

private:
    struct PcmSlot {
        uint32_t uTimestamp = 0;
        uint32_t uLength = 0;
        uint8_t byData[SLOT_BYTES];
    };

    void ReadFrame();
    bool Pop(PcmSlot& arOut);
    // Hands the held frame, scaled by the gain, to the callback and releases it.
    int32_t Play(float afGain);
    void HandSilence();
    uint32_t ReferenceTime(uint32_t auFrameTimestamp);

    std::vector<uint8_t> mvecDecode;
    std::vector<uint8_t> mvecPlay;
    std::vector<uint8_t> mvecSilence;
    std::vector<uint8_t> mvecReadBuffer;
    STRU_RTMP_FRAME m_frame;
    mutable std::mutex moQueueMutex;
    std::vector<PcmSlot> mvecQueue;
    uint32_t muRead = 0;
    uint32_t muWrite = 0;
    uint32_t muQueued = 0;
    PcmSlot mHeld;
    bool mbHolding = false;
    STRU_CALLBACK_FRAME mCallbackFrame;
    uint16_t mwChannels = 2;
    uint32_t mdwSamplesPerSec = 44100;
    uint16_t mwBitsPerSample = 16;
    int32_t miBytesPer20ms = 480;
    std::atomic<bool> mbWorking { false };
    std::thread mhreqdthread;
    // Free-running clock of a mic without video: the anchor frame's timestamp
    // at this clock, and the last timestamp seen, to notice jumps.
    bool mbAnchored = false;
    uint32_t muAnchorTimestamp = 0;
    uint64_t muAnchorClock = 0;
    uint32_t muLastTimestamp = 0;
};

} // namespace cohost
