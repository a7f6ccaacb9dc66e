// Shows one mic's video: a 10 ms periodic worker takes H.264 access units
// from the receive channel, decodes them to 24-bit RGB pictures and hands each
// to the frame callback; every picture also moves the mic's reference time in
// the sync table, which the audio side follows. The first picture after a
// size change arrives with length 0 and the buffer follows the new size.
#pragma once

#include <cstdint>
#include <vector>

#include "QXVideo/device/COutputDevice.h"
#include "QXVideo/device/CPeriod.h"
#include "QXVideo/rtmp_recv/STRU_RTMP_FRAME.h"

namespace cohost {

class CVideoOutputDevice : public COutputDevice {
public:
    static constexpr uint32_t READ_FRAME_BYTES = 5u << 20;
    // The largest picture side and depth taken from a channel or a stream:
    // within them the picture size fits a signed 32-bit value.
    static constexpr int32_t MAX_PICTURE_SIDE = 4096;
    static constexpr uint16_t MAX_BIT_COUNT = 32;

    CVideoOutputDevice();
    ~CVideoOutputDevice() override;

    // 0, keeping the size it had, when a side or the depth is beyond its limit.
    int32_t SetFrameSize(int32_t aiWidth, int32_t aiHeight, uint16_t awBits);
    int32_t OpenDevice() override;
    int32_t CloseDevice() override;
    void CloseDeviceThread();
    void VideoOutThreadProc();
    int32_t WriteFrame(const uint8_t* apData, int32_t aiLength);

    bool GotFrame() const { return mbGotFrame; }
    int32_t GetPictureSize() const { return miPictureSize; }
    const CPeriod& GetWorker() const { return moWorker; }

private:
    static void Tick(void* apSelf) { static_cast<CVideoOutputDevice*>(apSelf)->VideoOutThreadProc(); }

    CPeriod moWorker;
    int32_t miWidth = 0;
    int32_t miHeight = 0;
    uint16_t msBitCounts = 24;
    int32_t miPictureSize = 0;
    std::vector<uint8_t> mvecPicture;
    std::vector<uint8_t> mvecReadBuffer;
    STRU_RTMP_FRAME m_frame;
    bool mbGotFrame = false;
    STRU_CALLBACK_FRAME mCallbackFrame;
};

} // namespace cohost
