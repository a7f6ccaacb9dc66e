// The session's audio mixer stand-in: a 5 ms periodic worker that visits
// every audio receive channel and lets its output device play its next block
// through the channel's frame callback. Channels are added and removed from
// the session's thread under the list mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "QXVideo/device/CPeriod.h"

namespace cohost {

class CRecvChannel;

class CWavePlay {
public:
    CWavePlay() = default;
    ~CWavePlay();

    void SetFormat(uint16_t awChannels, uint32_t adwSamplesPerSec, uint16_t awBitsPerSample);
    int32_t OpenDevice();
    bool IsOpen() const { return mbRunning; }
    // The session always reconfigures: the check never matches.
    int32_t CheckFormat(uint16_t, uint32_t, uint16_t) const { return 0; }
    int32_t CloseDevice();
    void CloseDeviceThread();
    int32_t AddRecvChannel(CRecvChannel* apChannel);
    int32_t RemoveRecvChannel(uint32_t auChannelId);
    void DealMixSound();

    // The end point's two wave player procedures: kept and handed on; the
    // player itself has no use for them.
    void SetWavePlayerProc(void* apProc, void* apUser);
    void* GetWavePlayerProc() const { return mpWavePlayerProc.load(); }
    void* GetWavePlayerUser() const { return mpWavePlayerUser.load(); }
    // Scales every block the channels play (1.0 leaves them as they are).
    void SetOutputGain(float afGain) { mfOutputGain = afGain; }
    float GetOutputGain() const { return mfOutputGain.load(); }

    int32_t GetBytesPer20ms() const { return miBytesPer20ms; }
    size_t ChannelCount() const;

private:
    static void Tick(void* apSelf) { static_cast<CWavePlay*>(apSelf)->DealMixSound(); }

    CPeriod moWorker;
    bool mbRunning = false;
    mutable std::mutex moListMutex;
    std::vector<CRecvChannel*> mvecChannels;
    int32_t miBytesPer20ms = 480;
    std::atomic<void*> mpWavePlayerProc{nullptr};
    std::atomic<void*> mpWavePlayerUser{nullptr};
    std::atomic<float> mfOutputGain{1.0f};
};

} // namespace cohost
