#include "QXVideo/RTPSession/CDuplicateTable.h"

#include "QXVideo/EngineClock.h"

namespace cohost {

CDuplicateTable::CDuplicateTable()
    : mBuckets(BUCKETS)
{
}

bool CDuplicateTable::IsDuplicate(uint16_t ausSequence, uint32_t aulAddress, uint16_t ausPort)
{
    std::scoped_lock oLock(mMutex);
    const int64_t iNow = EngineClock::NowSeconds();
    std::list<Entry>& bucket = mBuckets[ausSequence];
    bool bDuplicate = false;
    for (auto it = bucket.begin(); it != bucket.end();) {
        if (iNow - it->iLastSeen > EXPIRY_SECONDS) {
            it = bucket.erase(it);
            --miEntries;
            continue;
        }
        if (it->ulAddress == aulAddress && it->usPort == ausPort) {
            it->iLastSeen = iNow;
            bDuplicate = true;
        }
        ++it;
    }
    if (bDuplicate)
        return true;
    if (bucket.size() >= MAX_PER_BUCKET) {
        bucket.pop_front(); // the oldest sender of this number makes room
        --miEntries;
    }
    // A full table still passes the datagram on; it only stops remembering.
    if (miEntries < MAX_ENTRIES) {
        bucket.push_back({aulAddress, ausPort, iNow});
        ++miEntries;
    }
    return false;
}

size_t CDuplicateTable::GetEntryCount()
{
    std::scoped_lock oLock(mMutex);
    return miEntries;
}

void CDuplicateTable::Clear()
{
    std::scoped_lock oLock(mMutex);
    for (auto& bucket : mBuckets)
        bucket.clear();
    miEntries = 0;
}

} // namespace cohost
