#include "model/IndexedUserList.h"

#include "model/VMUserItem.h"

void IndexedUserList::push_back(Item item)
{
    if (!item)
        return;
    const size_t iPos = m_vecSlots.size();
    m_vecSlots.push_back(Slot{std::move(item), 0, kNone, kNone});
    m_vecSlots[iPos].iId = m_vecSlots[iPos].item->ID;
    link(iPos);
    ++m_iLive;
}

void IndexedUserList::link(size_t iPos)
{
    Slot& slot = m_vecSlots[iPos];
    auto [idHead, newId] = m_mapById.try_emplace(slot.iId, iPos);
    if (!newId) {
        size_t iTail = idHead->second;
        while (m_vecSlots[iTail].iNextSameId != kNone)
            iTail = m_vecSlots[iTail].iNextSameId;
        m_vecSlots[iTail].iNextSameId = iPos;
    }
    auto [itemHead, newItem] = m_mapByItem.try_emplace(slot.item.get(), iPos);
    if (!newItem) {
        size_t iTail = itemHead->second;
        while (m_vecSlots[iTail].iNextSameItem != kNone)
            iTail = m_vecSlots[iTail].iNextSameItem;
        m_vecSlots[iTail].iNextSameItem = iPos;
    }
}

void IndexedUserList::unlinkId(size_t iPos)
{
    auto head = m_mapById.find(m_vecSlots[iPos].iId);
    if (head == m_mapById.end())
        return;
    const size_t iNext = m_vecSlots[iPos].iNextSameId;
    if (head->second == iPos) {
        if (iNext == kNone)
            m_mapById.erase(head);
        else
            head->second = iNext;
        return;
    }
    for (size_t i = head->second; i != kNone; i = m_vecSlots[i].iNextSameId) {
        if (m_vecSlots[i].iNextSameId == iPos) {
            m_vecSlots[i].iNextSameId = iNext;
            return;
        }
    }
}

void IndexedUserList::erase(const Item& item)
{
    if (!item)
        return;
    auto head = m_mapByItem.find(item.get());
    if (head == m_mapByItem.end())
        return;
    for (size_t iPos = head->second; iPos != kNone;) {
        Slot& slot = m_vecSlots[iPos];
        const size_t iNext = slot.iNextSameItem;
        unlinkId(iPos);
        slot.item.reset();
        slot.iNextSameId = slot.iNextSameItem = kNone;
        --m_iLive;
        iPos = iNext;
    }
    m_mapByItem.erase(head);
    compactIfSparse();
}

void IndexedUserList::clear()
{
    m_vecSlots.clear();
    m_mapById.clear();
    m_mapByItem.clear();
    m_iLive = 0;
}

IndexedUserList::Item IndexedUserList::findId(int64_t userId)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto head = m_mapById.find(userId);
        if (head == m_mapById.end())
            return nullptr;
        const Item& item = m_vecSlots[head->second].item;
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
    clear();
    m_vecSlots.reserve(items.size());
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
    std::vector<Slot> vecOld;
    vecOld.swap(m_vecSlots);
    m_mapById.clear();
    m_mapByItem.clear();
    m_iLive = 0;
    m_vecSlots.reserve(vecOld.size());
    for (Slot& slot : vecOld)
        push_back(std::move(slot.item));
}
