/*
 * Passes encoded frames on to the send channel and keeps the stream parameters beside them.
 * SetFrameSize fixes the dimensions from which OpenDevice sizes the frame buffer, and CloseDevice
 * gives the buffers back. Adapt averages measured values over a window and feeds the result
 * through SetFrameRate and SetKeyFrameSpacing, the same setters that callers use.
 */
#include "QXVideo/device/CVideoInputDevice.h"

#include <cstdlib>
#include <exception>

#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/EngineLog.h"

namespace cohost {

CVideoInputDevice::CVideoInputDevice() : mvecScratch(SCRATCH_BYTES) {}

void CVideoInputDevice::SetFrameSize(int32_t aiWidth, int32_t aiHeight)
{
    miRequestedWidth = miFrameWidth = aiWidth;
    miRequestedHeight = miFrameHeight = aiHeight;
    // Allocated for the first valid size only; a later size keeps this memory until CloseDevice
    // has emptied it.
    if (mvecPictureMemory.empty() && aiWidth > 0 && aiHeight > 0) {
        mvecPictureMemory.assign(size_t(aiWidth) * size_t(aiHeight) * 3, 0);
        EngineLog("pic memory,width:%d,height:%d!\n", aiWidth, aiHeight);
    }
}

int32_t CVideoInputDevice::SetFrameRate(int32_t aiFps, int32_t aiExtra)
{
    if (aiFps <= 0) return 0;
    // The interval is 10 ms shorter than the frame period: 15 frames per second give 66 − 10 = 56
    // ms.
    mwFrameInterval = uint16_t(1000 / aiFps - 10);
    return 1;
}

void CVideoInputDevice::SetKeyFrameSpacing(int32_t aiSpacing)
{
    // Outside 1 … 20 the device falls back to 5, whatever was asked.
    miKeyFrameSpacing = aiSpacing >= 1 && aiSpacing <= 20 ? aiSpacing : 5;
}

int32_t CVideoInputDevice::OpenDevice()
{
    miFramesSent = 0;
    // At 24 bits, 540 × 960 gives 1,555,200 bytes; a request below both limits gets 76,032 bytes,
    // whatever its exact size.
    if (miRequestedWidth >= 540 || miRequestedHeight >= 960)
        miFrameBufferSize = std::abs(miFrameWidth * miFrameHeight * msBitCounts) / 8;
    else
        miFrameBufferSize = msBitCounts * 3168; // 176 × 144
    mvecFrameBuffer.assign(size_t(miFrameBufferSize), 0);
    mbClosed = false;
    EngineLog("CVideoInputDevice::OpenDevice:: open device OK. miFrameWidth = %d, miFrameHeight = %d, msBitCounts = %d,\n",
          miFrameWidth, miFrameHeight, int(msBitCounts));
    return 1;
}

int32_t CVideoInputDevice::CloseDevice()
{
    mbClosed = true;
    mvecFrameBuffer.clear();
    mvecFrameBuffer.shrink_to_fit();
    mvecPictureMemory.clear();
    mvecPictureMemory.shrink_to_fit();
    return 1;
}

int32_t CVideoInputDevice::SendFrame(const uint8_t* apData, int32_t aiLength, uint32_t auCaptureTime,
                                     int32_t aiKeyFlag)
{
    try {
        if (mpSendChannel) mpSendChannel->SendFrame(apData, uint32_t(aiLength), uint32_t(aiKeyFlag), auCaptureTime);
    } catch (const std::exception&) {
        EngineLog("CVideoInputDevice::SendFrame:catch Exception!");
        return 0;
    }
    EngineLog("send a frame by hardencoder!");
    ++miFramesSent;
    return 1;
}

int32_t CVideoInputDevice::GetFrameSize(uint16_t& awWidth, uint16_t& awHeight, uint16_t& awBitCount)
{
    awWidth = uint16_t(miFrameWidth);
    awHeight = uint16_t(miFrameHeight);
    awBitCount = msBitCounts;
    EngineLog("CVideoInputDevice::GetFrameSize:anFrameWidth = %d,anFrameHeight = %d,anBitCount = %d.\n", int(awWidth),
          int(awHeight), int(awBitCount));
    return 1;
}

int32_t CVideoInputDevice::GetFrameSize2(uint16_t& awWidth, uint16_t& awHeight, uint16_t& awBitCount)
{
    return GetFrameSize(awWidth, awHeight, awBitCount);
}

void CVideoInputDevice::Adapt(int32_t aiValue, int32_t aiExtra)
{
    if (!mbAdaptEnabled) return;
    miWindowSum += aiValue;
    ++miWindowCount;
    ++miValuesSeen;
    // The window closes after 2 values at first and after 6 once 12 values have been seen, so the
    // rule reacts quickly at the start and more calmly later.
    if (miWindowCount < miWindowLength) return;
    const int64_t a = miWindowSum / miWindowCount;
    miWindowSum = 0;
    miWindowCount = 0;
    if (miValuesSeen >= 12) miWindowLength = 6;
    // The higher the average, the lower the target level.
    int32_t L = 15;
    if (a > 800) L = 2;
    else if (a > 500) L = 5;
    else if (a > 350) L = 8;
    else if (a > 150) L = 10;
    else if (a > 100) L = 12;
    else if (a > 60) L = 14;
    // Goes half of the way, rounded towards zero, so it stops one short of the target. From 3 with
    // an average of 120 the target is 12 and the level runs 7, 9, 10, 11 and stays there. It keeps
    // within 3 to 14, which both setters below accept unchanged.
    miAdaptLevel += (L - miAdaptLevel) / 2;
    SetFrameRate(miAdaptLevel, aiExtra);
    SetKeyFrameSpacing(miAdaptLevel);
}

} // namespace cohost
