/*
 * Connects the concrete output devices to the client's callback and to the mic index that their
 * receive channel holds.
 */
#include "QXVideo/device/COutputDevice.h"

#include "QXVideo/RTPSession/CRecvChannel.h"

namespace cohost {

uint32_t COutputDevice::MicIndex() const { return mpRecvChannel ? mpRecvChannel->GetMicIndex() : 0; }

int32_t COutputDevice::Deliver(STRU_CALLBACK_FRAME& arFrame)
{
    std::lock_guard<std::mutex> lock(moCallbackMutex);
    // A null user pointer counts as no callback at all.
    if (!mpDrawProc || !mpUserPara) return 0;
    mpDrawProc(mpUserPara, &arFrame);
    return 1;
}

} // namespace cohost
