// The room's user list in display order (arrival order, or the order of the
// last sort) with an index by user id and by item beside it, so that a full
// room's arrivals, departures and look-ups cost what an empty room's do. It
// takes no lock of its own: the current room's userListLock guards it, and
// whoever holds that lock may use it from any thread.
//
// Ids are indexed as they were when the user entered; a look-up that finds a
// user whose id has changed since re-reads every id before it answers.
//
// The slots and bucket arrays a list lets go of (a room left, a crowd gone)
// wait in a small process-wide spare store for the next room's lists, so
// that a busy room's arrivals reuse memory already faulted in instead of
// asking the system for fresh pages; the store keeps at most a few MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class VMUserItem;

class IndexedUserList {
public:
    using Item = std::shared_ptr<VMUserItem>;
    using Items = std::vector<Item>;

    IndexedUserList() = default;
    ~IndexedUserList();
    IndexedUserList(const IndexedUserList&) = delete;
    IndexedUserList& operator=(const IndexedUserList&) = delete;

    // Appends at the end; a null item is not kept.
    void push_back(Item item);
    // Takes every occurrence of this item (the same object) out; the others
    // keep their order.
    void erase(const Item& item);
    void clear();
    bool empty() const { return m_iLive == 0; }
    size_t size() const { return m_iLive; }

    // The first user in order with that id; null when there is none.
    Item findId(int64_t userId);
    bool containsId(int64_t userId) { return findId(userId) != nullptr; }

    // The users in order.
    Items items() const;
    // Replaces the whole list, keeping the given order (after a sort).
    void assign(const Items& items);

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // A departed user leaves a hole (a null item) until the next compaction,
    // so a departure never shifts the users behind it. Each slot is also a
    // link of two hash chains, one by id and one by item.
    struct Slot {
        Item item;
        int64_t iId = 0;
        uint32_t iNextById = kNone;
        uint32_t iNextByItem = kNone;
    };
    // Slots come in blocks of 4 KB: a growing room never copies its users to
    // a larger array, and a block is the unit the spare store keeps.
    static constexpr uint32_t kBlockShift = 7;
    static constexpr uint32_t kBlockSlots = 1u << kBlockShift;
    struct Block {
        Slot slots[kBlockSlots];
    };
    friend class IndexedUserListSpares;

    // The heads of one bucket's two chains. The chains live in the slots
    // themselves, so a user's arrival allocates nothing of its own:
    // node-based maps spent most of a busy room's time in malloc and in
    // faulting in fresh pages. A chain runs from the latest slot back.
    struct Bucket {
        uint32_t iIdHead = kNone;
        uint32_t iItemHead = kNone;
    };

    size_t bucketOf(uint32_t iHash) const
    {
        // iHash modulo the number of buckets without a division (Lemire's fastmod).
        const uint64_t iLow = m_iFastMod * iHash;
        return static_cast<size_t>((static_cast<unsigned __int128>(iLow) * m_vecBuckets.size()) >> 64);
    }
    void link(uint32_t iPos);
    void unlinkId(uint32_t iPos);
    // Leaves every bucket empty, with room for iExpected users.
    void emptyBuckets(size_t iExpected);
    // Links every user again into iExpected users' worth of buckets, reading
    // every id again when bReadIds.
    void relinkAll(size_t iExpected, bool bReadIds);
    void compactIfSparse();
    void reindex();
    Slot& slot(size_t iPos) { return m_vecBlocks[iPos >> kBlockShift]->slots[iPos & (kBlockSlots - 1)]; }
    const Slot& slot(size_t iPos) const { return m_vecBlocks[iPos >> kBlockShift]->slots[iPos & (kBlockSlots - 1)]; }
    // Gives back the blocks past the first iUsed slots (their items already null).
    void releaseBlocksPast(size_t iUsed);

    std::vector<std::unique_ptr<Block>> m_vecBlocks;
    size_t m_iUsed = 0;   // slots taken, users and holes
    size_t m_iLive = 0;
    // As many buckets as users at least, a prime number of them: a room's
    // ids mostly come in runs, and a run then fills neighbouring buckets
    // (one cache line serves several arrivals), while ids a power of two
    // apart still spread.
    std::vector<Bucket> m_vecBuckets;
    uint64_t m_iFastMod = 0;
};
