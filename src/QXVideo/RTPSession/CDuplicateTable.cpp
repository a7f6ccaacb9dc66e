/*
 * Remembers recent senders in one vector that holds both the bucket heads and the chained overflow
 * slots, linked by index. IsDuplicate walks the chain of a sequence number, drops expired entries
 * on the way and appends the sender if it was not found, so a chain runs from oldest recorded to
 * newest.
 */
#include "QXVideo/RTPSession/CDuplicateTable.h"

#include "QXVideo/EngineClock.h"

namespace cohost {

CDuplicateTable::CDuplicateTable()
    : mSlots(BUCKETS, Slot{0, 0, NIL, 0, false})
{
}

// push_back may move the vector, which makes references to slots invalid; callers must hold
// indexes across this call.
uint32_t CDuplicateTable::NewOverflow()
{
    if (muFree != NIL) {
        const uint32_t uIndex = muFree;
        muFree = mSlots[uIndex].uNext;
        return uIndex;
    }
    mSlots.push_back(Slot{0, 0, NIL, 0, false});
    return static_cast<uint32_t>(mSlots.size() - 1);
}

void CDuplicateTable::FreeOverflow(uint32_t auIndex)
{
    // A freed slot's uNext links the free list, whose head is muFree.
    mSlots[auIndex] = Slot{0, 0, muFree, 0, false};
    muFree = auIndex;
}

void CDuplicateTable::RemoveFirst(uint32_t auBucket)
{
    Slot& first = mSlots[auBucket];
    const uint32_t uSecond = first.uNext;
    if (uSecond == NIL) {
        first = Slot{0, 0, NIL, 0, false};
    } else {
        // Copying the second entry brings its link along, so the rest of the chain stays attached.
        first = mSlots[uSecond];
        FreeOverflow(uSecond);
    }
    SetEntryCount(GetEntryCount() - 1);
}

bool CDuplicateTable::IsDuplicate(uint16_t ausSequence, uint32_t aulAddress, uint16_t ausPort)
{
    const int64_t iNow = EngineClock::NowSeconds();
    const uint32_t uBucket = ausSequence;
    // The whole bucket is walked, as expired entries leave it only here.
    uint32_t uPrev = NIL;
    size_t iCount = 0;
    bool bDuplicate = false;
    uint32_t uIndex = mSlots[uBucket].bUsed ? uBucket : NIL;
    while (uIndex != NIL) {
        Slot& entry = mSlots[uIndex];
        // An entry exactly 5 seconds old still counts; at 6 it goes.
        if (iNow - entry.iLastSeen > EXPIRY_SECONDS) {
            if (uIndex == uBucket) {
                RemoveFirst(uBucket);
                // The second entry has moved into the head slot, so the same index is looked at
                // again.
                uIndex = mSlots[uBucket].bUsed ? uBucket : NIL;
            } else {
                const uint32_t uNext = entry.uNext;
                // Past the head, uPrev names a kept entry, so it is a valid index here.
                mSlots[uPrev].uNext = uNext;
                FreeOverflow(uIndex);
                SetEntryCount(GetEntryCount() - 1);
                uIndex = uNext;
            }
            continue;
        }
        if (entry.ulAddress == aulAddress && entry.usPort == ausPort) {
            entry.iLastSeen = iNow;
            bDuplicate = true;
        }
        ++iCount;
        uPrev = uIndex;
        uIndex = entry.uNext;
    }
    if (bDuplicate)
        return true;
    // The oldest sender of this number (the bucket's first) makes room. The
    // last entry, which the new one follows, keeps its slot: 16 > 2.
    if (iCount >= static_cast<size_t>(MAX_PER_BUCKET))
        RemoveFirst(uBucket);
    // A full table still passes the datagram on; it only stops remembering.
    if (GetEntryCount() < static_cast<size_t>(MAX_ENTRIES)) {
        const Slot oNew{iNow, aulAddress, NIL, ausPort, true};
        if (uPrev == NIL) {
            mSlots[uBucket] = oNew;
        } else {
            const uint32_t uNew = NewOverflow();
            mSlots[uNew] = oNew;
            mSlots[uPrev].uNext = uNew;
        }
        SetEntryCount(GetEntryCount() + 1);
    }
    return false;
}

void CDuplicateTable::Clear()
{
    // Shrinking to the buckets discards the overflow slots, so the free list must be emptied with
    // them.
    mSlots.assign(BUCKETS, Slot{0, 0, NIL, 0, false});
    muFree = NIL;
    SetEntryCount(0);
}

} // namespace cohost
