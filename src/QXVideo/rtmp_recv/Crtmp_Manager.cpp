/*
 * Holds the current receiver behind moMutex, exchanging the pointer under the lock and calling the
 * receiver after releasing it. A stop that waits for a pull thread therefore does not hold up
 * GetReceiver.
 */
#include "QXVideo/rtmp_recv/Crtmp_Manager.h"

#include "QXVideo/EngineLog.h"

namespace cohost {

int32_t Crtmp_Manager::SetUrl(const std::string& astrUrl, int32_t aiIndex)
{
    auto pRecv = std::make_shared<CRtmp_Recv>();
    // Tried on the new receiver before the exchange, so a refused URL leaves the current stream
    // running.
    if (!pRecv->SetUrl(astrUrl, aiIndex)) return 0;
    std::shared_ptr<CRtmp_Recv> pOld;
    {
        std::lock_guard<std::mutex> lock(moMutex);
        pOld = std::move(mpRecv);
        mpRecv = std::move(pRecv);
        miIndex = aiIndex;
    }
    // The replaced stream must not go on pulling unseen.
    if (pOld) pOld->Stop_PullStream();
    return 1;
}

int32_t Crtmp_Manager::Start_PullStream()
{
    EngineLog("Crtmp_Manager::Start_PullStream5");
    const auto pRecv = GetReceiver();
    return pRecv ? pRecv->Start_PullStream() : 0;
}

int32_t Crtmp_Manager::Stop_PullStream()
{
    EngineLog("Crtmp_Manager::Stop_PullStream1");
    std::shared_ptr<CRtmp_Recv> pRecv;
    {
        std::lock_guard<std::mutex> lock(moMutex);
        // Moving the pointer out leaves mpRecv null, so a later start answers 0 until SetUrl
        // supplies another receiver.
        pRecv = std::move(mpRecv);
    }
    if (pRecv) {
        EngineLog("Crtmp_Manager::Stop_PullStream6 index:%d\n", miIndex);
        pRecv->Stop_PullStream();
    }
    return 1;
}

std::shared_ptr<CRtmp_Recv> Crtmp_Manager::GetReceiver() const
{
    std::lock_guard<std::mutex> lock(moMutex);
    return mpRecv;
}

} // namespace cohost
