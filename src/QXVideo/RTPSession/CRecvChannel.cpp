#include "QXVideo/RTPSession/CRecvChannel.h"

#include "QXVideo/rtmp_recv/Crtmp_Manager.h"

namespace cohost {

int32_t CRecvChannel::ReadRtmpFrame(STRU_RTMP_FRAME& arFrame)
{
    if (!mpRtmpManager) return -1;
    // Held for the read: a new URL or a stop cannot free the receiver meanwhile.
    const auto pRecv = mpRtmpManager->GetReceiver();
    if (!pRecv) return -1;
    return miDeviceType == DEVICE_VIDEO ? pRecv->GetVideoData(arFrame) : pRecv->GetAudioData(arFrame);
}

} // namespace cohost
