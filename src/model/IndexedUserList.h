// The room's user list in display order (arrival order, or the order of the
// last sort) with an index by user id and by item beside it, so that a full
// room's arrivals, departures and look-ups cost what an empty room's do. It
// takes no lock of its own: the current room's userListLock guards it, and
// whoever holds that lock may use it from any thread.
//
// Ids are indexed as they were when the user entered; a look-up that finds a
// user whose id has changed since re-reads every id before it answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class VMUserItem;

class IndexedUserList {
public:
    using Item = std::shared_ptr<VMUserItem>;
    using Items = std::vector<Item>;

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
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // A departed user leaves a hole (a null item) until the next compaction,
    // so a departure never shifts the users behind it.
    struct Slot {
        Item item;
        int64_t iId = 0;
        size_t iNextSameId = kNone;
        size_t iNextSameItem = kNone;
    };

    // Chains of slots in order, one per id and one per item: duplicates are
    // rare, so a chain is almost always one slot long.
    using Chains = std::unordered_map<int64_t, size_t>;
    using ItemChains = std::unordered_map<const VMUserItem*, size_t>;

    void link(size_t iPos);
    void unlinkId(size_t iPos);
    void compactIfSparse();
    void reindex();

    std::vector<Slot> m_vecSlots;
    size_t m_iLive = 0;
    Chains m_mapById;
    ItemChains m_mapByItem;
};
