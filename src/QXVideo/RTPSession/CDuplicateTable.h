// The datagram transfer's duplicate filter for echo-requested datagrams:
// (sequence, sender address, sender port) seen within the last 5 seconds.
// 65,536 buckets by sequence number. Capped per bucket and in total so a
// flood of forged senders cannot grow it without bound.
// Threads: one thread at a time looks up and clears (the transfer's receive
// thread, which alone sorts datagrams); any thread may read the count. The
// table takes no lock: an uncontended lock's one atomic exchange cost more
// than the whole lookup, paid for every echo-requested datagram.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

namespace cohost {

class CDuplicateTable {
public:
    enum { BUCKETS = 65536, EXPIRY_SECONDS = 5, MAX_PER_BUCKET = 16, MAX_ENTRIES = 65536 };

    CDuplicateTable();
    // True when the same sender's datagram with this sequence number was seen
    // within 5 seconds (its time is refreshed); otherwise it is recorded.
    bool IsDuplicate(uint16_t ausSequence, uint32_t aulAddress, uint16_t ausPort);
    size_t GetEntryCount() const { return miEntries.load(std::memory_order_relaxed); }
    void Clear();

private:
    // Slot n is the first entry of sequence n's bucket, so the usual lookup
    // (one sender per number) reads one slot and follows no pointer. Later
    // senders of a number link on by index into the slots past the buckets;
    // freed ones are reused before the table grows.
    static constexpr uint32_t NIL = 0xffffffffu;
    struct Slot {
        int64_t iLastSeen;
        uint32_t ulAddress;
        uint32_t uNext;
        uint16_t usPort;
        bool bUsed;
    };

    // Drops the bucket's first entry; the second (if any) takes its slot.
    void RemoveFirst(uint32_t auBucket);
    uint32_t NewOverflow();
    void FreeOverflow(uint32_t auIndex);

    // Only the looking-up thread changes the count (a plain store, no
    // read-modify-write); it is atomic for readers on other threads.
    void SetEntryCount(size_t aiCount) { miEntries.store(aiCount, std::memory_order_relaxed); }

    std::vector<Slot> mSlots;
    uint32_t muFree = NIL;
    std::atomic<size_t> miEntries{0};
};

} // namespace cohost
