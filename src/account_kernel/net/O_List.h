// The UDP socket's queues of datagrams: payloads waiting to be sent and
// datagrams read and not yet taken. Not locked itself: the socket guards
// each list with its own lock.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct STRU_ODATAGRAM_ITEM {
    std::vector<uint8_t> vecData;
    uint32_t dwAddress = 0;   // sender, network byte order (received items)
    std::string strHost;      // destination (queued items)
    uint16_t wPort = 0;       // destination, or the sender's as reported
};

class O_List {
public:
    void Append(STRU_ODATAGRAM_ITEM aItem) { m_dequeItems.push_back(std::move(aItem)); }
    // Moves the first item out; false when the list is empty.
    bool TakeFirst(STRU_ODATAGRAM_ITEM& arItem);
    bool IsEmpty() const { return m_dequeItems.empty(); }
    size_t Size() const { return m_dequeItems.size(); }
    void Clear() { m_dequeItems.clear(); }

private:
    std::deque<STRU_ODATAGRAM_ITEM> m_dequeItems;
};
