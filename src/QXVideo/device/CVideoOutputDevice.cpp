/*
 * Turns received access units into pictures, at most one per worker tick. The tick reads a frame
 * into a fixed buffer, updates the sync table and passes the data to WriteFrame, which decodes
 * into the picture buffer, delivers it and then adopts the codec's size. The worker uses both
 * buffers without a lock, so it has to be joined before they are released.
 */
#include "QXVideo/device/CVideoOutputDevice.h"

#include <cstdlib>
#include <exception>

#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/codec/CCodec.h"
#include "QXVideo/device/CAvSyncTable.h"

namespace cohost {

CVideoOutputDevice::CVideoOutputDevice() : mvecReadBuffer(READ_FRAME_BYTES)
{
    // The frame points into the vector's storage, so the vector must not be resized after this.
    m_frame.buf = mvecReadBuffer.data();
    m_frame.capacity = READ_FRAME_BYTES;
}

// The worker is declared before the buffers and so destroyed after them; joining here keeps it
// from running on freed memory.
CVideoOutputDevice::~CVideoOutputDevice() { CloseDeviceThread(); }

int32_t CVideoOutputDevice::SetFrameSize(int32_t aiWidth, int32_t aiHeight, uint16_t awBits)
{
    // Checked before any multiplication: 4096 × 4096 × 32 is 2^29 and fits. Negative sides are
    // accepted, and the size is taken from the absolute product.
    if (aiWidth < -MAX_PICTURE_SIDE || aiWidth > MAX_PICTURE_SIDE || aiHeight < -MAX_PICTURE_SIDE
        || aiHeight > MAX_PICTURE_SIDE || awBits > MAX_BIT_COUNT) {
        EngineLog("CVideoOutputDevice::SetFrameSize: size refused width:%d,height:%d,bits:%d\n", aiWidth, aiHeight,
                  int(awBits));
        return 0;
    }
    if (aiWidth != miWidth || aiHeight != miHeight || awBits != msBitCounts) {
        miWidth = aiWidth;
        miHeight = aiHeight;
        msBitCounts = awBits;
        miPictureSize = std::abs(aiWidth * aiHeight * int32_t(awBits)) / 8;
        // Ten spare bytes follow the picture; the decoder is told only the size without them. At
        // 540 × 960 and 24 bits that is 1,555,200.
        mvecPicture.assign(size_t(miPictureSize) + 10, 0);
    }
    mCallbackFrame.u64Value = muChannelId;
    return 1;
}

int32_t CVideoOutputDevice::OpenDevice()
{
    miPictureSize = std::abs(miWidth * miHeight * int32_t(msBitCounts)) / 8;
    if (miPictureSize == 0)
        EngineLog("CVideoOutputDevice OpenDevice width:%d,height:%d,msBitCounts:%d\n", miWidth, miHeight, int(msBitCounts));
    mvecPicture.assign(size_t(miPictureSize) + 10, 0);
    // The worker starts paused, so no tick runs before Resume.
    moWorker.SetCallback(&CVideoOutputDevice::Tick, this);
    if (moWorker.Start(10) != 1) return 0;
    moWorker.Resume();
    return 1;
}

int32_t CVideoOutputDevice::CloseDevice()
{
    moWorker.Pause();
    // Joined first, because a tick may still be decoding into the picture buffer.
    moWorker.DeleteThreadPeriod();
    mvecPicture.clear();
    mvecPicture.shrink_to_fit();
    return 1;
}

void CVideoOutputDevice::CloseDeviceThread()
{
    EngineLog("CVideoOutputDevice::CloseDeviceThread start");
    moWorker.Pause();
    moWorker.DeleteThreadPeriod();
    EngineLog("CVideoOutputDevice::CloseDeviceThread end");
}

void CVideoOutputDevice::VideoOutThreadProc()
{
    try {
        if (!mpRecvChannel) return;
        m_frame.capacity = READ_FRAME_BYTES;
        if (mpRecvChannel->ReadRtmpFrame(m_frame) != 0) return;
        EngineLog("CVideoOutputDevice::VideoOutThreadProc:收到视频帧 length:%d！\n", int(m_frame.length));
        mbGotFrame = true;
        CAvSyncTable& table = CAvSyncTable::AvSyncTable();
        const uint32_t uMic = MicIndex();
        table.SetVideoFlag(uMic, uint8_t(muState));
        table.ResetCount(uMic);
        // Set before decoding, so the reference time also moves for a frame that then fails to
        // decode.
        table.SetReferenceTime(uMic, m_frame.timestamp);
        WriteFrame(m_frame.buf, int32_t(m_frame.length));
    } catch (const std::exception&) {
        EngineLog("CVideoOutputDevice::VideoOutThreadProc: 线程异常");
    }
}

int32_t CVideoOutputDevice::WriteFrame(const uint8_t* apData, int32_t aiLength)
{
    EngineLog("CVideoOutputDevice::WriteFrame: before DeCode a frame ! ");
    if (!mpCodec) return 0;
    int32_t iOut = 0;
    try {
        if (!mpCodec->DeCodec(apData, aiLength, mvecPicture.data(), miPictureSize, iOut, 1)) {
            EngineLog("CVideoOutputDevice::WriteFrame: DeCodec Video Data Failed! ");
            return 0;
        }
        // The callback gets a pointer into the picture buffer, valid only during the call: the
        // next decode overwrites it.
        mCallbackFrame = { muChannelId, mvecPicture.data(), uint32_t(iOut) };
        Deliver(mCallbackFrame);
        int32_t w = 0, h = 0, bits = 0;
        // Has to follow Deliver, since a new size reallocates the buffer that was just handed out.
        if (mpCodec->GetFrameSize(w, h, bits) && w > 0 && h > 0) SetFrameSize(w, h, uint16_t(bits));
    } catch (const std::exception&) {
        EngineLog("CVideoOutputDevice::WriteFrame:catch Exception!");
    }
    return 1;
}

} // namespace cohost
