/*
 * Hands audio and video frames from the engine's devices to the client's callbacks, each after a
 * virtual hook that can hold it back. Audio and video have a mutex each, held from the hook until
 * the client's callback returns, so a callback and its user pointer are used as a pair.
 */
#include "ChatRoomVideoP2P/CMediaDevice.h"

#include "QXVideo/EngineLog.h"

namespace cohost {

int32_t CMediaDevice::DealAudioZovu(STRU_CALLBACK_FRAME*)
{
    return 1;
}

int32_t CMediaDevice::DealVideoZovu(STRU_CALLBACK_FRAME*)
{
    return 1;
}

int32_t CMediaDevice::AudioZovuCallBackProc(void* apDevice, STRU_CALLBACK_FRAME* apFrame)
{
    auto* pDevice = static_cast<CMediaDevice*>(apDevice);
    if (!pDevice || !apFrame)
        return 1;
    std::scoped_lock oLock(pDevice->mAudioMutex);
    const int32_t iDealt = pDevice->DealAudioZovu(apFrame);
    if (iDealt == 0) {
        EngineLog("CMediaDevice::AudioZovuCallBackProc DealAudioZovu 失败\n :%d", iDealt);
        return 1;
    }
    if (pDevice->mpAudioDrawProc)
        pDevice->mpAudioDrawProc(pDevice->mpAudioUser, reinterpret_cast<char*>(apFrame->pData),
                                 int32_t(apFrame->uLength));
    else
        EngineLog("CMediaDevice::DefDealAudioZovu 没找到音频的回调函数 mpAudioDrawProc:%p\n", nullptr);
    return 1;
}

int32_t CMediaDevice::VideoZovuCallBackProc(void* apDevice, STRU_CALLBACK_FRAME* apFrame)
{
    auto* pDevice = static_cast<CMediaDevice*>(apDevice);
    // A null frame is dropped here, so a device cannot pass one on as the end-of-video mark that
    // EndOfVideo sends.
    if (!pDevice || !apFrame)
        return 1;
    std::scoped_lock oLock(pDevice->mVideoMutex);
    if (pDevice->DealVideoZovu(apFrame) == 0) {
        EngineLog("CMediaDevice::VideoZovuCallBackProc DealAudioZovu 失败");
        return 1;
    }
    if (pDevice->mpVideoDrawProc)
        pDevice->mpVideoDrawProc(pDevice->mpVideoUser, apFrame);
    else
        EngineLog("CMediaDevice::DefDealVideoZovu 没找到视频的回调函数");
    return 1;
}

int32_t CMediaDevice::SetAudioDrawProc(AudioDrawProc apProc, void* apUser)
{
    // Waits for an audio callback running on another thread, so the old user is not called once
    // this returns. The mutex is recursive, so the client may also call this from inside its own
    // audio callback.
    std::scoped_lock oLock(mAudioMutex);
    mpAudioDrawProc = apProc;
    mpAudioUser = apUser;
    return 1;
}

void CMediaDevice::EndOfVideo()
{
    std::scoped_lock oLock(mVideoMutex);
    if (!mpVideoDrawProc)
        return;
    mpVideoDrawProc(mpVideoUser, nullptr);
    EngineLog("CMediaDevice::EndOfVideo Empty Video Data CallBack To Client!");
}

void CMediaDevice::EndOfAudio()
{
    std::scoped_lock oLock(mAudioMutex);
    if (!mpAudioDrawProc)
        return;
    mpAudioDrawProc(mpAudioUser, nullptr, 0);
    EngineLog("CMediaDevice::EndOfVideo Empty Audio Data CallBack To Client!");
}

} // namespace cohost
