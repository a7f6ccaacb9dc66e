/*
 * Hands out queued datagrams first in, first out, moving payloads rather than copying them.
 */
#include "account_kernel/net/O_List.h"

bool O_List::TakeFirst(STRU_ODATAGRAM_ITEM& arItem)
{
    if (m_dequeItems.empty()) return false;
    arItem = std::move(m_dequeItems.front());
    m_dequeItems.pop_front();
    return true;
}
