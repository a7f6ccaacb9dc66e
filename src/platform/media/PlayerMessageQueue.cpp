/*
 * Passes small messages between threads under one mutex: post() appends and wakes one waiter,
 * take() removes from the front, and abort() empties the queue for good and wakes every waiter.
 */
#include "platform/media/PlayerMessageQueue.h"

namespace platform {

bool PlayerMessageQueue::post(int32_t what, int32_t arg1, int32_t arg2)
{
    {
        std::scoped_lock hold(m_lock);
        if (m_aborted)
            return false;
        m_messages.push_back({what, arg1, arg2});
    }
    m_arrived.notify_one();
    return true;
}

void PlayerMessageQueue::abort()
{
    {
        std::scoped_lock hold(m_lock);
        m_aborted = true;
        m_messages.clear();
    }
    m_arrived.notify_all();
}

bool PlayerMessageQueue::aborted() const
{
    std::scoped_lock hold(m_lock);
    return m_aborted;
}

std::optional<PlayerMessageQueue::Message> PlayerMessageQueue::take(std::chrono::milliseconds limit)
{
    std::unique_lock hold(m_lock);
    // The condition is tested before any wait, so a limit of zero only polls. A timeout and an
    // abort both end in nullopt.
    m_arrived.wait_for(hold, limit, [this] { return m_aborted || !m_messages.empty(); });
    if (m_messages.empty())
        return std::nullopt;
    Message message = m_messages.front();
    m_messages.pop_front();
    return message;
}

} // namespace platform
