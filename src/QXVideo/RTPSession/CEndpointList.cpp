/*
 * Keeps the peers in a linked list and finds them by a linear search on their id, which
 * AddEndPoint keeps unique by refusing a duplicate. A peer starts without an address;
 * ChgEndpointIp fills it in, and from then on HasPeer can match it. GetEndpointInfo hands out a
 * copy, so callers hold no reference into the list after the lock is released.
 */
#include "QXVideo/RTPSession/CEndpointList.h"

#include "QXVideo/EngineLog.h"

#include <algorithm>

namespace cohost {

int CEndpointList::AddEndPoint(int64_t aiEndpointID)
{
    std::scoped_lock oLock(mMutex);
    for (const EndpointInfo& e : mEndpoints) {
        if (e.iEndpointID == aiEndpointID) {
            EngineLog("CEndpointList::AddEndPoint: the Endpoint(ID=%lld) has Existed!", static_cast<long long>(aiEndpointID));
            return 0;
        }
    }
    mEndpoints.push_back(EndpointInfo{aiEndpointID, {}, 0, 0});
    return 1;
}

int CEndpointList::RemoveEndPoint(int64_t aiEndpointID)
{
    std::scoped_lock oLock(mMutex);
    auto it = std::find_if(mEndpoints.begin(), mEndpoints.end(), [&](const EndpointInfo& e) { return e.iEndpointID == aiEndpointID; });
    // An unknown id is no error: the result is 1 either way and does not tell whether a peer was
    // removed.
    if (it != mEndpoints.end())
        mEndpoints.erase(it);
    return 1;
}

int CEndpointList::ChgEndpointIp(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter)
{
    std::scoped_lock oLock(mMutex);
    for (EndpointInfo& e : mEndpoints) {
        if (e.iEndpointID == aiEndpointID) {
            // Null is stored as an empty string, since building a std::string from a null pointer
            // is undefined.
            e.strAddress = std::string(apAddress ? apAddress : "").substr(0, 20);
            e.usPort = ausPort;
            e.byIsInter = abyIsInter;
            return 1;
        }
    }
    return 0;
}

int CEndpointList::GetEndpointInfo(int64_t aiEndpointID, EndpointInfo& aInfo)
{
    std::scoped_lock oLock(mMutex);
    for (const EndpointInfo& e : mEndpoints) {
        if (e.iEndpointID == aiEndpointID) {
            aInfo = e;
            return 1;
        }
    }
    return 0;
}

bool CEndpointList::HasPeer(const char* apAddress, uint16_t ausPort)
{
    // Port 0 marks a peer without an address, so refusing it keeps an empty address with port 0
    // from matching such a peer.
    if (apAddress == nullptr || ausPort == 0)
        return false;
    std::scoped_lock oLock(mMutex);
    return std::any_of(mEndpoints.begin(), mEndpoints.end(),
                       [&](const EndpointInfo& e) { return e.usPort == ausPort && e.strAddress == apAddress; });
}

void CEndpointList::RemoveAll()
{
    std::scoped_lock oLock(mMutex);
    mEndpoints.clear();
    EngineLog("CEndpointList::RemoveAll: the all Endpoint has be removed!");
}

} // namespace cohost
