/*
 * Drives the audio output devices from one worker thread. OpenDevice starts the worker, and each
 * tick goes through the channel list and asks each audio device for one play step with the shared
 * block size and gain. The list holds plain pointers under the list mutex, so a channel has to be
 * removed before it is destroyed.
 */
#include "QXVideo/device/CWavePlay.h"

#include <algorithm>
#include <exception>

#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/device/CAudioOutputDevice.h"

namespace cohost {

CWavePlay::~CWavePlay()
{
    CloseDevice();
    mbRunning = false;
}

void CWavePlay::SetFormat(uint16_t awChannels, uint32_t adwSamplesPerSec, uint16_t awBitsPerSample)
{
    // The factor 5 / 2000 is 20 ms divided by 8 bits per byte: 2 channels at 48000 Hz and 16 bits
    // give 3840 bytes.
    miBytesPer20ms = int32_t(uint64_t(awChannels) * adwSamplesPerSec * awBitsPerSample * 5 / 2000);
}

int32_t CWavePlay::OpenDevice()
{
    // Opening again replaces a running worker but keeps the channels already added.
    CloseDeviceThread();
    mbRunning = true;
    moWorker.SetCallback(&CWavePlay::Tick, this);
    if (moWorker.Start(5) != 1) {
        mbRunning = false;
        return 0;
    }
    moWorker.Resume();
    return 1;
}

void CWavePlay::DealMixSound()
{
    try {
        // Held for the whole round, so once RemoveRecvChannel has returned the worker no longer
        // touches that channel. Nothing called from PlayStep may add or remove channels here, as
        // it would wait for this same mutex.
        std::lock_guard<std::mutex> lock(moListMutex);
        for (CRecvChannel* pChannel : mvecChannels) {
            auto* pDevice = dynamic_cast<CAudioOutputDevice*>(pChannel->GetOutputDevice());
            // Passes over channels with no output device or with one that is not for audio.
            if (!pDevice) continue;
            int32_t iResult = 0;
            pDevice->PlayStep(miBytesPer20ms, iResult, mfOutputGain.load());
        }
    } catch (const std::exception&) {
        EngineLog("CWavePlay::DealMixSound 异常");
        EngineLog("CWavePlay::CloseDevice 异常");
    }
}

void CWavePlay::SetWavePlayerProc(void* apProc, void* apUser)
{
    mpWavePlayerProc = apProc;
    mpWavePlayerUser = apUser;
}

int32_t CWavePlay::CloseDevice()
{
    // The worker is joined before the mutex is taken. The other way round, the join would wait for
    // a tick that is itself waiting for the mutex.
    CloseDeviceThread();
    std::lock_guard<std::mutex> lock(moListMutex);
    mvecChannels.clear();
    EngineLog(" CWavePlay::CloseDevice 成功");
    return 1;
}

void CWavePlay::CloseDeviceThread()
{
    EngineLog("CWaveMixPlay::CloseDeviceThread start");
    if (mbRunning) {
        moWorker.Pause();
        moWorker.DeleteThreadPeriod();
        mbRunning = false;
    }
    EngineLog("CWaveMixPlay::CloseDeviceThread()");
    EngineLog("CWaveMixPlay::CloseDeviceThread end");
}

int32_t CWavePlay::AddRecvChannel(CRecvChannel* apChannel)
{
    if (!apChannel) return 0;
    std::lock_guard<std::mutex> lock(moListMutex);
    // Duplicates are not filtered: a channel added twice is played twice per round, and each
    // removal takes out one entry.
    mvecChannels.push_back(apChannel);
    EngineLog("CWaveMixPlay::AddRecvChannel:通道类型：%d,终端ID:%lld,通道ID:%u。\n", apChannel->GetDeviceType(),
              static_cast<long long>(apChannel->GetEndPointID()), apChannel->GetChannelID());
    return 1;
}

int32_t CWavePlay::RemoveRecvChannel(uint32_t auChannelId)
{
    std::lock_guard<std::mutex> lock(moListMutex);
    const auto it = std::find_if(mvecChannels.begin(), mvecChannels.end(),
                                 [auChannelId](CRecvChannel* p) { return p->GetChannelID() == auChannelId; });
    if (it == mvecChannels.end()) return 0;
    // Logged before the erase, which invalidates the iterator.
    EngineLog("CWavePlay::RemoveRecvChannel:移除接收通道成功！通道类型：%d,终端ID:%lld,通道ID:%d。\n", (*it)->GetDeviceType(),
              static_cast<long long>((*it)->GetEndPointID()), int((*it)->GetChannelID()));
    mvecChannels.erase(it);
    return 1;
}

size_t CWavePlay::ChannelCount() const
{
    std::lock_guard<std::mutex> lock(moListMutex);
    return mvecChannels.size();
}

} // namespace cohost
