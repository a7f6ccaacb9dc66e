// Receiver of the broadcast's encoded frames (the mic media service). Called
// on the capture threads; nothing in the broadcast path sends them yet.
#pragma once

#include <cstdint>

class VMCaptureMediaDelegate {
public:
    virtual ~VMCaptureMediaDelegate() = default;
    virtual void OnVideoDataBuff(const char* buff, unsigned buffLen, uint64_t capTim, bool isKeyFrame) {}
    virtual void OnAudioDataBuff(const char* buff, unsigned buffLen, uint64_t capTim) {}
};
