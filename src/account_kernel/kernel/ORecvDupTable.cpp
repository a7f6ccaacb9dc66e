/*
 * Decides whether a received pack is a repeat by walking one hash bucket under the lock, dropping
 * the stale entries it meets on the way.
 */
#include "account_kernel/kernel/ORecvDupTable.h"

#include <arpa/inet.h>

#include "account_kernel/pack/OPackRecord.h"

int32_t ORecvDupTable::Check(const OPackRecord* apRecord)
{
    if (apRecord == nullptr) return -1;
    in_addr address {};
    inet_pton(AF_INET, apRecord->szHost, &address);
    const Entry key { apRecord->i64UserId, apRecord->wSequence, address.s_addr, apRecord->wPort,
                      apRecord->wDataLen, 0 };
    // The 65536 sequences fall eight to a bucket, so 65535 >> 3 gives 8191, the last index.
    auto& bucket = m_aBuckets[apRecord->wSequence >> 3];

    CAutoLock lock(m_oMutex);
    const int32_t now = static_cast<int32_t>(m_fNowMs() / 1000);
    for (auto it = bucket.begin(); it != bucket.end();) {
        // An age of exactly 48 seconds still counts as a repeat; 49 does not.
        if (now - it->iTime > EXPIRY_SECONDS) {
            it = bucket.erase(it);
            continue;
        }
        if (it->i64UserId == key.i64UserId && it->wSequence == key.wSequence && it->dwAddress == key.dwAddress &&
            it->wPort == key.wPort && it->dwDataLen == key.dwDataLen) {
            bucket.erase(it);
            // Entered again with the present time, so expiry runs from the last sighting.
            bucket.push_back(Entry { key.i64UserId, key.wSequence, key.dwAddress, key.wPort, key.dwDataLen, now });
            return -1;
        }
        ++it;
    }
    bucket.push_back(Entry { key.i64UserId, key.wSequence, key.dwAddress, key.wPort, key.dwDataLen, now });
    return 1;
}
