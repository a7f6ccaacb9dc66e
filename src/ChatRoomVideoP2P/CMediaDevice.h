// The base of the engine's devices (send devices and mic receivers): it keeps
// the client's audio and video frame callbacks and gives the engine's input
// and output devices the two display callbacks they call with each frame, on
// their own threads. Lock order: the engine mutex, then the control session's
// sequence mutex, then a device's audio or video mutex; a display callback
// takes only its device's mutex, so a frame never waits for the engine.
#pragma once

#include <cstdint>
#include <mutex>

#include "QXVideo/device/STRU_CALLBACK_FRAME.h"

namespace cohost {

// The client's audio callback (user, samples, length in bytes); a null data
// pointer and length 0 mark the end of the stream.
using AudioDrawProc = int32_t (*)(void* apUser, char* apData, int32_t aiLength);

class CMediaDevice {
public:
    CMediaDevice() = default;
    virtual ~CMediaDevice() = default;
    CMediaDevice(const CMediaDevice&) = delete;
    CMediaDevice& operator=(const CMediaDevice&) = delete;

    // The hooks a frame passes before the client sees it; 0 keeps it from the
    // client.
    virtual int32_t DealAudioZovu(STRU_CALLBACK_FRAME* apFrame);
    virtual int32_t DealVideoZovu(STRU_CALLBACK_FRAME* apFrame);
    virtual int32_t Close() { return 1; }

    // The frame callbacks the input and output devices are given, with the
    // device as user. Both answer 1.
    static int32_t AudioZovuCallBackProc(void* apDevice, STRU_CALLBACK_FRAME* apFrame);
    static int32_t VideoZovuCallBackProc(void* apDevice, STRU_CALLBACK_FRAME* apFrame);

    int32_t SetAudioDrawProc(AudioDrawProc apProc, void* apUser);
    void EndOfVideo();
    void EndOfAudio();

protected:
    std::recursive_mutex mAudioMutex;
    std::recursive_mutex mVideoMutex;
    AudioDrawProc mpAudioDrawProc = nullptr;
    void* mpAudioUser = nullptr;
    FrameCallbackProc mpVideoDrawProc = nullptr;
    void* mpVideoUser = nullptr;
};

} // namespace cohost
