#include "RoomKernel/base/ThreadGroup/CEvent.h"

bool CEvent::Init(bool abManualReset)
{
    std::lock_guard<std::mutex> lock(m_oMutex);
    m_bManualReset = abManualReset;
    m_bSignaled = false;
    m_bInit = true;
    return true;
}

int32_t CEvent::Wait(int32_t aiTimeoutMs)
{
    if (!IsInit()) return WAIT_FAILED;
    std::unique_lock<std::mutex> lock(m_oMutex);
    if (m_bManualReset && m_bSignaled) return WAIT_SIGNALED;
    const uint64_t iStart = m_iGeneration;
    auto woken = [&] { return m_iGeneration != iStart; };
    if (aiTimeoutMs < 0) {
        m_oCond.wait(lock, woken);
        return WAIT_SIGNALED;
    }
    return m_oCond.wait_for(lock, std::chrono::milliseconds(aiTimeoutMs), woken) ? WAIT_SIGNALED : WAIT_TIMEOUT;
}

void CEvent::Set()
{
    if (!IsInit()) return;
    // Notified under the lock: a waiter that returns may destroy the event
    // at once, so nothing here may touch it after the unlock.
    std::lock_guard<std::mutex> lock(m_oMutex);
    ++m_iGeneration;
    if (m_bManualReset) m_bSignaled = true;
    m_oCond.notify_all();
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> lock(m_oMutex);
    m_bSignaled = false;
}

void CEvent::Destroy()
{
    // Nothing is released here (the members release themselves); the flag
    // makes later waits fail instead of blocking on a dead event.
    m_bInit = false;
}
