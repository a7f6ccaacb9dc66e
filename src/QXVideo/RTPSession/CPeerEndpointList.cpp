/*
 * Stores the peers in a fixed array where id 0 marks a free entry, so adding fills the first hole
 * and removing blanks an entry without moving the others. AddEndPoint has to come first: the
 * setters look the id up through IndexOf and return 0 when it is absent. They call IndexOf with
 * the lock already held, which is why the mutex must be recursive. miCount changes under the same
 * lock as the entries and so matches the number in use.
 */
#include "QXVideo/RTPSession/CPeerEndpointList.h"

#include "QXVideo/EngineLog.h"

#include <cstring>

namespace cohost {

int CPeerEndpointList::AddEndPoint(int64_t ai64EndpointID)
{
    std::scoped_lock oLock(moMutex);
    if (ai64EndpointID == 0 || IndexOf(ai64EndpointID) >= 0) {
        EngineLog("CPeerEndpointList::AddEndPoint: the Endpoint(ID=%lld) has Existed!\n",
                  static_cast<long long>(ai64EndpointID));
        return 0;
    }
    for (auto& rEntry : mEntries) {
        if (rEntry.i64EndpointID == 0) {
            rEntry = STRU_PEER_ENDPOINT{};
            rEntry.i64EndpointID = ai64EndpointID;
            ++miCount;
            return 1;
        }
    }
    return 0;
}

int CPeerEndpointList::RemoveEndPoint(int64_t ai64EndpointID)
{
    std::scoped_lock oLock(moMutex);
    const int iIndex = IndexOf(ai64EndpointID);
    if (iIndex < 0)
        return 0;
    // The other entries keep their indexes: with peers at 0, 1 and 2, removing the one at 1 leaves
    // 2 in place, and the next add goes to 1.
    mEntries[iIndex] = STRU_PEER_ENDPOINT{};
    --miCount;
    return 1;
}

int CPeerEndpointList::SetAddress(int64_t ai64EndpointID, const char* apAddress, uint16_t ausPort, int32_t aiIsInter)
{
    std::scoped_lock oLock(moMutex);
    const int iIndex = IndexOf(ai64EndpointID);
    if (iIndex < 0)
        return 0;
    STRU_PEER_ENDPOINT& rEntry = mEntries[iIndex];
    std::memset(rEntry.szAddress, 0, sizeof(rEntry.szAddress));
    // Copying at most 15 bytes into the zeroed 16 leaves a terminator at the end, which strncpy
    // does not write when the source is too long. Null leaves the address empty.
    if (apAddress)
        std::strncpy(rEntry.szAddress, apAddress, sizeof(rEntry.szAddress) - 1);
    rEntry.usPort = ausPort;
    rEntry.iIsInter = aiIsInter;
    return 1;
}

int CPeerEndpointList::SetCapability(int64_t ai64EndpointID, uint32_t auCapabilitys)
{
    std::scoped_lock oLock(moMutex);
    const int iIndex = IndexOf(ai64EndpointID);
    if (iIndex < 0)
        return 0;
    mEntries[iIndex].uCapabilitys = auCapabilitys;
    return 1;
}

int CPeerEndpointList::GetCapability(int64_t ai64EndpointID, uint32_t& arCapabilitys) const
{
    std::scoped_lock oLock(moMutex);
    const int iIndex = IndexOf(ai64EndpointID);
    if (iIndex < 0)
        return 0;
    arCapabilitys = mEntries[iIndex].uCapabilitys;
    return 1;
}

int CPeerEndpointList::IndexOf(int64_t ai64EndpointID) const
{
    // Without this check id 0 would match the first free entry, and the setters would write into
    // it.
    if (ai64EndpointID == 0)
        return -1;
    std::scoped_lock oLock(moMutex);
    for (int i = 0; i < MAX_PEERS; ++i)
        if (mEntries[i].i64EndpointID == ai64EndpointID)
            return i;
    return -1;
}

STRU_PEER_ENDPOINT CPeerEndpointList::GetEntry(int aiIndex) const
{
    std::scoped_lock oLock(moMutex);
    if (aiIndex < 0 || aiIndex >= MAX_PEERS)
        return {};
    return mEntries[aiIndex];
}

uint32_t CPeerEndpointList::CapabilitysOfAll() const
{
    std::scoped_lock oLock(moMutex);
    // Only used entries contribute: peers with bits 1 and 2 give 3, and an empty table gives 0.
    uint32_t uAll = 0;
    for (const auto& rEntry : mEntries)
        if (rEntry.i64EndpointID != 0)
            uAll |= rEntry.uCapabilitys;
    return uAll;
}

int CPeerEndpointList::Count() const
{
    std::scoped_lock oLock(moMutex);
    return miCount;
}

void CPeerEndpointList::Clear()
{
    std::scoped_lock oLock(moMutex);
    for (auto& rEntry : mEntries)
        rEntry = STRU_PEER_ENDPOINT{};
    miCount = 0;
}

} // namespace cohost
