#include "model/IndexedUserList.h"

#include "model/VMUserItem.h"

#include <algorithm>
#include <iterator>

namespace {

// A key's hash keeps a run of ids a run (see m_vecBuckets); 64-bit ids fold
// their high half in. Items are at least 16-byte aligned.
uint32_t hashId(int64_t iId)
{
    const auto iKey = static_cast<uint64_t>(iId);
    return static_cast<uint32_t>(iKey ^ (iKey >> 32));
}

uint32_t hashItem(const VMUserItem* item)
{
    const auto iKey = reinterpret_cast<uintptr_t>(item);
    return static_cast<uint32_t>((iKey >> 4) ^ (iKey >> 36));
}

// Primes just above the powers of two from 16 to 2^31.
constexpr uint32_t kBucketCounts[] = {
    17, 37, 67, 131, 257, 521, 1031, 2053, 4099, 8209, 16411, 32771, 65537, 131101,
    262147, 524309, 1048583, 2097169, 4194319, 8388617, 16777259, 33554467, 67108879,
    134217757, 268435459, 536870923, 1073741827, 2147483659u,
};

size_t bucketsFor(size_t iUsers)
{
    for (uint32_t iCount : kBucketCounts)
        if (iCount >= iUsers)
            return iCount;
    return kBucketCounts[std::size(kBucketCounts) - 1];
}

} // namespace

void IndexedUserList::push_back(Item item)
{
    if (!item)
        return;
    if (m_iLive + 1 > m_vecBuckets.size())
        relinkAll((m_iLive + 1) * 2, false);
    const auto iPos = static_cast<uint32_t>(m_vecSlots.size());
    const int64_t iId = item->ID;
    m_vecSlots.push_back(Slot{std::move(item), iId, kNone, kNone});
    link(iPos);
    ++m_iLive;
}

void IndexedUserList::link(uint32_t iPos)
{
    Slot& slot = m_vecSlots[iPos];
    Bucket& byId = m_vecBuckets[bucketOf(hashId(slot.iId))];
    slot.iNextById = byId.iIdHead;
    byId.iIdHead = iPos;
    Bucket& byItem = m_vecBuckets[bucketOf(hashItem(slot.item.get()))];
    slot.iNextByItem = byItem.iItemHead;
    byItem.iItemHead = iPos;
}

void IndexedUserList::unlinkId(uint32_t iPos)
{
    uint32_t* pLink = &m_vecBuckets[bucketOf(hashId(m_vecSlots[iPos].iId))].iIdHead;
    while (*pLink != kNone && *pLink != iPos)
        pLink = &m_vecSlots[*pLink].iNextById;
    if (*pLink == iPos)
        *pLink = m_vecSlots[iPos].iNextById;
}

void IndexedUserList::erase(const Item& item)
{
    if (!item || m_vecBuckets.empty())
        return;
    bool bFound = false;
    uint32_t* pLink = &m_vecBuckets[bucketOf(hashItem(item.get()))].iItemHead;
    while (*pLink != kNone) {
        const uint32_t iPos = *pLink;
        Slot& slot = m_vecSlots[iPos];
        if (slot.item != item) {
            pLink = &slot.iNextByItem;
            continue;
        }
        *pLink = slot.iNextByItem;
        unlinkId(iPos);
        slot.item.reset();
        slot.iNextById = slot.iNextByItem = kNone;
        --m_iLive;
        bFound = true;
    }
    if (bFound)
        compactIfSparse();
}

void IndexedUserList::clear()
{
    emptyBuckets(0);
    m_vecSlots.clear();
    m_iLive = 0;
}

IndexedUserList::Item IndexedUserList::findId(int64_t userId)
{
    if (m_vecBuckets.empty())
        return nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The chain runs from the latest slot back: the last match is the
        // first in order.
        uint32_t iFirst = kNone;
        for (uint32_t i = m_vecBuckets[bucketOf(hashId(userId))].iIdHead; i != kNone; i = m_vecSlots[i].iNextById)
            if (m_vecSlots[i].iId == userId)
                iFirst = i;
        if (iFirst == kNone)
            return nullptr;
        const Item& item = m_vecSlots[iFirst].item;
        if (item->ID == userId)
            return item;
        // Someone changed a listed user's id: read them all again.
        reindex();
    }
    return nullptr;
}

IndexedUserList::Items IndexedUserList::items() const
{
    Items out;
    out.reserve(m_iLive);
    for (const Slot& slot : m_vecSlots)
        if (slot.item)
            out.push_back(slot.item);
    return out;
}

void IndexedUserList::assign(const Items& items)
{
    emptyBuckets(items.size());
    m_vecSlots.clear();
    m_iLive = 0;
    for (const Item& item : items)
        push_back(item);
}

void IndexedUserList::compactIfSparse()
{
    // Holes are swept once they outnumber the users, so each departure pays
    // for the sweep a constant amount.
    const size_t iHoles = m_vecSlots.size() - m_iLive;
    if (iHoles < 64 || iHoles < m_iLive)
        return;
    reindex();
}

void IndexedUserList::reindex()
{
    // In place: the users close up over the holes, keeping their order.
    size_t iKept = 0;
    for (size_t i = 0; i < m_vecSlots.size(); ++i) {
        if (!m_vecSlots[i].item)
            continue;
        if (i != iKept)
            m_vecSlots[iKept] = std::move(m_vecSlots[i]);
        ++iKept;
    }
    m_vecSlots.resize(iKept);
    m_iLive = iKept;
    relinkAll(m_iLive, true);
}

void IndexedUserList::emptyBuckets(size_t iExpected)
{
    // Buckets far more than needed are given back (a crowd has left); merely
    // more are kept for the next arrivals.
    const size_t iWanted = bucketsFor(iExpected);
    const size_t iHave = m_vecBuckets.size();
    if (iHave >= iWanted && iHave <= std::max<size_t>(iWanted * 8, 1024)) {
        // Only the buckets a user is linked from hold anything: emptying just
        // those keeps a sweep after a crowd has left as cheap as the users
        // who stayed.
        for (const Slot& slot : m_vecSlots) {
            if (!slot.item)
                continue;
            m_vecBuckets[bucketOf(hashId(slot.iId))].iIdHead = kNone;
            m_vecBuckets[bucketOf(hashItem(slot.item.get()))].iItemHead = kNone;
        }
    } else {
        m_vecBuckets.assign(iWanted, Bucket{});
        m_iFastMod = UINT64_MAX / iWanted + 1;
    }
}

void IndexedUserList::relinkAll(size_t iExpected, bool bReadIds)
{
    emptyBuckets(iExpected);
    for (size_t i = 0; i < m_vecSlots.size(); ++i) {
        Slot& slot = m_vecSlots[i];
        if (!slot.item)
            continue;
        if (bReadIds)
            slot.iId = slot.item->ID;
        link(static_cast<uint32_t>(i));
    }
}
