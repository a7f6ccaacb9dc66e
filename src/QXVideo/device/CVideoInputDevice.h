// The video source of a send channel: the client's already encoded H.264
// frames go straight to the channel. Runs on the sending thread. It also keeps
// the stream's frame size, frame interval and key-frame spacing, which the
// channel and the adaptation rule read and change.
#pragma once

#include <cstdint>
#include <vector>

#include "QXVideo/device/CInputDevice.h"

namespace cohost {

class CVideoInputDevice : public CInputDevice {
public:
    static constexpr int32_t SCRATCH_BYTES = 540 * 960 * 3;

    CVideoInputDevice();

    int32_t OpenDevice() override;
    int32_t CloseDevice() override;

    uint8_t GetDeviceValue() const { return mbyDeviceValue; }
    void SetDeviceValue(uint8_t abyValue) { mbyDeviceValue = abyValue; }
    void SetFrameSize(int32_t aiWidth, int32_t aiHeight);
    int32_t SendFrame(const uint8_t* apData, int32_t aiLength, uint32_t auCaptureTime, int32_t aiKeyFlag);
    int32_t GetFrameSize(uint16_t& awWidth, uint16_t& awHeight, uint16_t& awBitCount);
    int32_t GetFrameSize2(uint16_t& awWidth, uint16_t& awHeight, uint16_t& awBitCount);
    // Refuses 0 frames per second (answers 0) and keeps the interval it had.
    int32_t SetFrameRate(int32_t aiFps, int32_t aiExtra = 0);
    void SetKeyFrameSpacing(int32_t aiSpacing);
    // Moves frame rate and key spacing towards what a measured value calls for.
    void Adapt(int32_t aiValue, int32_t aiExtra);

    uint16_t GetFrameInterval() const { return mwFrameInterval; }
    int32_t GetKeyFrameSpacing() const { return miKeyFrameSpacing; }
    int32_t GetFramesSent() const { return miFramesSent; }
    int32_t GetFrameBufferSize() const { return miFrameBufferSize; }
    int32_t GetAdaptLevel() const { return miAdaptLevel; }

private:
    int32_t miFrameWidth = 540;
    int32_t miFrameHeight = 960;
    uint16_t msBitCounts = 24;
    uint16_t mwFrameInterval = 0;
    std::vector<uint8_t> mvecFrameBuffer;
    int32_t miFrameBufferSize = 0;
    int32_t miFramesSent = 0;
    int32_t miKeyFrameSpacing = 15;
    std::vector<uint8_t> mvecPictureMemory;
    std::vector<uint8_t> mvecScratch;
    // Adaptation window.
    int64_t miWindowSum = 0;
    int32_t miWindowCount = 0;
    int32_t miValuesSeen = 0;
    int32_t miWindowLength = 2;
    bool mbAdaptEnabled = true;
    int32_t miAdaptLevel = 3;
    int32_t miAdaptValue = 80;
    int32_t miRequestedWidth = 0;
    int32_t miRequestedHeight = 0;
    uint8_t mbyDeviceValue = 0;
};

} // namespace cohost
