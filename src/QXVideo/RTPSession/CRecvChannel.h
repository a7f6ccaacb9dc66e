// A receive channel as its output device sees it: one mic's audio or video
// stream, whose frames come out of that mic's RTMP pull. The output device's
// own thread calls ReadRtmpFrame; the session sets the rest before the device
// opens. The session's channel builds on this class.
#pragma once

#include <cstdint>

#include "QXVideo/rtmp_recv/STRU_RTMP_FRAME.h"

namespace cohost {

class COutputDevice;
class Crtmp_Manager;

class CRecvChannel {
public:
    enum { DEVICE_AUDIO = 0, DEVICE_VIDEO = 1 };

    virtual ~CRecvChannel() = default;

    // 0 and a frame, or −1 when there is none (no pull, nothing yet, or a
    // frame larger than arFrame's capacity, which is dropped).
    virtual int32_t ReadRtmpFrame(STRU_RTMP_FRAME& arFrame);

    void SetRtmpManager(Crtmp_Manager* apManager) { mpRtmpManager = apManager; }
    void SetMicIndex(uint32_t auIndex) { muMicIndex = auIndex; }
    uint32_t GetMicIndex() const { return muMicIndex; }
    void SetDeviceType(int32_t aiType) { miDeviceType = aiType; }
    int32_t GetDeviceType() const { return miDeviceType; }
    void SetEndPointID(int64_t aiId) { miEndPointId = aiId; }
    int64_t GetEndPointID() const { return miEndPointId; }
    void SetChannelID(uint32_t auId) { muChannelId = auId; }
    uint32_t GetChannelID() const { return muChannelId; }
    void SetOutputDevice(COutputDevice* apDevice) { mpOutputDevice = apDevice; }
    COutputDevice* GetOutputDevice() const { return mpOutputDevice; }

private:
    Crtmp_Manager* mpRtmpManager = nullptr;
    uint32_t muMicIndex = 0;
    int32_t miDeviceType = DEVICE_AUDIO;
    int64_t miEndPointId = 0;
    uint32_t muChannelId = 0;
    COutputDevice* mpOutputDevice = nullptr;
};

} // namespace cohost
