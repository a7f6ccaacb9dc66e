#include "model/IndexedUserList.h"

#include "model/VMUserItem.h"

#include <algorithm>
#include <iterator>
#include <mutex>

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

// A bucket array of iHave buckets serves iWanted: far more than needed would
// make every sweep of it cost a crowd's worth.
bool bucketsFit(size_t iHave, size_t iWanted)
{
    return iHave >= iWanted && iHave <= std::max<size_t>(iWanted * 8, 1024);
}

} // namespace

// What the lists of the last rooms let go of. A room's lists grow to their
// size through fresh memory, and on this kind of machine a fresh page costs
// more than the arrivals that fill it; glibc also hands a freed heap top back
// to the system between rooms. Bounded: 4 MB of slot blocks (100,000 users
// in one list) and the two largest bucket arrays up to 4 MB each. Any
// thread; the lock is only taken once per block or bucket array.
class IndexedUserListSpares {
public:
    using Block = IndexedUserList::Block;
    using Bucket = IndexedUserList::Bucket;

    static IndexedUserListSpares& shared()
    {
        // Never destroyed: a list in a static object may let go of its
        // memory after this would have been.
        static auto* spares = new IndexedUserListSpares;
        return *spares;
    }

    std::unique_ptr<Block> takeBlock()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_vecBlocks.empty()) {
                auto block = std::move(m_vecBlocks.back());
                m_vecBlocks.pop_back();
                return block;
            }
        }
        return std::make_unique<Block>();
    }

    // The blocks' items are already null.
    void giveBlocks(std::vector<std::unique_ptr<Block>>& blocks, size_t iFrom)
    {
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = iFrom; i < blocks.size() && m_vecBlocks.size() < kMaxBlocks; ++i)
                m_vecBlocks.push_back(std::move(blocks[i]));
        }
        // Those the store had no room for are freed here.
        blocks.resize(iFrom);
    }

    // A spare array fit for iWanted buckets (every bucket empty), or an
    // empty vector when there is none.
    std::vector<Bucket> takeBuckets(size_t iWanted)
    {
        std::vector<Bucket> buckets;
        {
            std::lock_guard lock(m_mutex);
            for (auto& spare : m_vecBuckets) {
                if (bucketsFit(spare.size(), iWanted)) {
                    buckets = std::move(spare);
                    std::swap(spare, m_vecBuckets.back());
                    m_vecBuckets.pop_back();
                    break;
                }
            }
        }
        std::fill(buckets.begin(), buckets.end(), Bucket{});
        return buckets;
    }

    // Keeps the array when it is among the largest given; whichever array
    // is not kept is freed on the way out, outside the lock.
    void giveBuckets(std::vector<Bucket>&& buckets)
    {
        std::vector<Bucket> dropped = std::move(buckets);
        if (dropped.empty() || dropped.size() > kMaxBuckets)
            return;
        std::lock_guard lock(m_mutex);
        if (m_vecBuckets.size() < kMaxBucketArrays) {
            m_vecBuckets.push_back(std::move(dropped));
            return;
        }
        auto smallest = std::min_element(m_vecBuckets.begin(), m_vecBuckets.end(),
            [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (smallest->size() < dropped.size())
            std::swap(*smallest, dropped);
    }

private:
    static constexpr size_t kMaxBlocks = 1024;
    static constexpr size_t kMaxBucketArrays = 2;
    static constexpr size_t kMaxBuckets = 524309;

    std::mutex m_mutex;
    std::vector<std::unique_ptr<Block>> m_vecBlocks;
    std::vector<std::vector<Bucket>> m_vecBuckets;
};

IndexedUserList::~IndexedUserList()
{
    clear();
}

void IndexedUserList::push_back(Item item)
{
    if (!item)
        return;
    if (m_iLive + 1 > m_vecBuckets.size())
        relinkAll((m_iLive + 1) * 2, false);
    const auto iPos = static_cast<uint32_t>(m_iUsed);
    if ((iPos >> kBlockShift) == m_vecBlocks.size())
        m_vecBlocks.push_back(IndexedUserListSpares::shared().takeBlock());
    const int64_t iId = item->ID;
    slot(iPos) = Slot{std::move(item), iId, kNone, kNone};
    ++m_iUsed;
    link(iPos);
    ++m_iLive;
}

void IndexedUserList::link(uint32_t iPos)
{
    Slot& s = slot(iPos);
    Bucket& byId = m_vecBuckets[bucketOf(hashId(s.iId))];
    s.iNextById = byId.iIdHead;
    byId.iIdHead = iPos;
    Bucket& byItem = m_vecBuckets[bucketOf(hashItem(s.item.get()))];
    s.iNextByItem = byItem.iItemHead;
    byItem.iItemHead = iPos;
}

void IndexedUserList::unlinkId(uint32_t iPos)
{
    uint32_t* pLink = &m_vecBuckets[bucketOf(hashId(slot(iPos).iId))].iIdHead;
    while (*pLink != kNone && *pLink != iPos)
        pLink = &slot(*pLink).iNextById;
    if (*pLink == iPos)
        *pLink = slot(iPos).iNextById;
}

void IndexedUserList::erase(const Item& item)
{
    if (!item || m_vecBuckets.empty())
        return;
    bool bFound = false;
    uint32_t* pLink = &m_vecBuckets[bucketOf(hashItem(item.get()))].iItemHead;
    while (*pLink != kNone) {
        const uint32_t iPos = *pLink;
        Slot& s = slot(iPos);
        if (s.item != item) {
            pLink = &s.iNextByItem;
            continue;
        }
        *pLink = s.iNextByItem;
        unlinkId(iPos);
        s.item.reset();
        s.iNextById = s.iNextByItem = kNone;
        --m_iLive;
        bFound = true;
    }
    if (bFound)
        compactIfSparse();
}

void IndexedUserList::clear()
{
    for (size_t i = 0; i < m_iUsed; ++i)
        slot(i).item.reset();
    releaseBlocksPast(0);
    m_iLive = 0;
    // The next arrival takes buckets afresh (a spare array when it fits).
    IndexedUserListSpares::shared().giveBuckets(std::move(m_vecBuckets));
    m_vecBuckets.clear();
}

void IndexedUserList::releaseBlocksPast(size_t iUsed)
{
    m_iUsed = iUsed;
    const size_t iBlocks = (iUsed + kBlockSlots - 1) >> kBlockShift;
    if (iBlocks < m_vecBlocks.size())
        IndexedUserListSpares::shared().giveBlocks(m_vecBlocks, iBlocks);
}

IndexedUserList::Item IndexedUserList::findId(int64_t userId)
{
    if (m_vecBuckets.empty())
        return nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The chain runs from the latest slot back: the last match is the
        // first in order.
        uint32_t iFirst = kNone;
        for (uint32_t i = m_vecBuckets[bucketOf(hashId(userId))].iIdHead; i != kNone; i = slot(i).iNextById)
            if (slot(i).iId == userId)
                iFirst = i;
        if (iFirst == kNone)
            return nullptr;
        const Item& item = slot(iFirst).item;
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
    for (size_t i = 0; i < m_iUsed; ++i)
        if (const Slot& s = slot(i); s.item)
            out.push_back(s.item);
    return out;
}

void IndexedUserList::assign(const Items& items)
{
    clear();
    emptyBuckets(items.size());
    for (const Item& item : items)
        push_back(item);
}

void IndexedUserList::compactIfSparse()
{
    // Holes are swept once they outnumber the users, so each departure pays
    // for the sweep a constant amount.
    const size_t iHoles = m_iUsed - m_iLive;
    if (iHoles < 64 || iHoles < m_iLive)
        return;
    reindex();
}

void IndexedUserList::reindex()
{
    // In place: the users close up over the holes, keeping their order.
    size_t iKept = 0;
    for (size_t i = 0; i < m_iUsed; ++i) {
        Slot& s = slot(i);
        if (!s.item)
            continue;
        if (i != iKept)
            slot(iKept) = std::move(s);
        ++iKept;
    }
    releaseBlocksPast(iKept);
    m_iLive = iKept;
    relinkAll(m_iLive, true);
}

void IndexedUserList::emptyBuckets(size_t iExpected)
{
    const size_t iWanted = bucketsFor(iExpected);
    if (bucketsFit(m_vecBuckets.size(), iWanted)) {
        // Only the buckets a user is linked from hold anything: emptying just
        // those keeps a sweep after a crowd has left as cheap as the users
        // who stayed.
        for (size_t i = 0; i < m_iUsed; ++i) {
            const Slot& s = slot(i);
            if (!s.item)
                continue;
            m_vecBuckets[bucketOf(hashId(s.iId))].iIdHead = kNone;
            m_vecBuckets[bucketOf(hashItem(s.item.get()))].iItemHead = kNone;
        }
        return;
    }
    // Far more buckets than needed are given back (a crowd has left); too
    // few make way for a larger array, a spare one when there is.
    auto& spares = IndexedUserListSpares::shared();
    spares.giveBuckets(std::move(m_vecBuckets));
    m_vecBuckets = spares.takeBuckets(iWanted);
    if (m_vecBuckets.empty())
        m_vecBuckets.assign(iWanted, Bucket{});
    m_iFastMod = UINT64_MAX / m_vecBuckets.size() + 1;
}

void IndexedUserList::relinkAll(size_t iExpected, bool bReadIds)
{
    emptyBuckets(iExpected);
    for (size_t i = 0; i < m_iUsed; ++i) {
        Slot& s = slot(i);
        if (!s.item)
            continue;
        if (bReadIds)
            s.iId = s.item->ID;
        link(static_cast<uint32_t>(i));
    }
}
