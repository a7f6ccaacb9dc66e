// The datagram transfer's duplicate filter for echo-requested datagrams:
// (sequence, sender address, sender port) seen within the last 5 seconds.
// 65,536 buckets by sequence number; the receive thread calls it (its own
// mutex guards it). Capped per bucket and in total so a flood of forged
// senders cannot grow it without bound.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

namespace cohost {

class CDuplicateTable {
public:
    enum { BUCKETS = 65536, EXPIRY_SECONDS = 5, MAX_PER_BUCKET = 16, MAX_ENTRIES = 65536 };

    CDuplicateTable();
    // True when the same sender's datagram with this sequence number was seen
    // within 5 seconds (its time is refreshed); otherwise it is recorded.
    bool IsDuplicate(uint16_t ausSequence, uint32_t aulAddress, uint16_t ausPort);
    size_t GetEntryCount();
    void Clear();

private:
    struct Entry {
        uint32_t ulAddress;
        uint16_t usPort;
        int64_t iLastSeen;
    };

    std::mutex mMutex;
    std::vector<std::list<Entry>> mBuckets;
    size_t miEntries = 0;
};

} // namespace cohost
