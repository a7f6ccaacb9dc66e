// The screen protocol of the mic media service (the room screen adopts it).
// Every method is optional. Calls arrive on the main thread, except the mic
// video, which comes on the thread that decoded it.
#pragma once

#include <cstdint>

class VMMediaWebclientMangerDelegate {
public:
    virtual ~VMMediaWebclientMangerDelegate() = default;
    // RGB24 frame of a mic (width x height x 3 bytes).
    virtual void playMicVideo(const char* frame, int32_t width, int32_t height, int32_t index) {}
    virtual void playConnectMicVideo(const char* frame, int32_t width, int32_t height, int32_t index) {}
    virtual void OnMediaMessageStart(int32_t value) {}
    virtual void OnAudioMessageStart(int32_t value) {}
    // 10: the room's media configuration could not be had.
    virtual void OnConnectionMediaResult(int32_t result) {}
    virtual void OnAudioMessageCurMic(int32_t mic, int32_t size) {}
};
