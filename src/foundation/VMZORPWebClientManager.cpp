/*
 * Hands out the one process-wide client and guards its weak screen delegate with a lock, so
 * callers get a strong reference or null.
 */
#include "foundation/VMZORPWebClientManager.h"

VMZORPWebClientManager& VMZORPWebClientManager::defaultWebClient()
{
    static VMZORPWebClientManager client;
    return client;
}

std::shared_ptr<VMZORPWebClientDelegate> VMZORPWebClientManager::delegate() const
{
    std::lock_guard lock(m_delegateLock);
    return m_delegate.lock();
}

void VMZORPWebClientManager::setDelegate(std::weak_ptr<VMZORPWebClientDelegate> delegate)
{
    std::lock_guard lock(m_delegateLock);
    m_delegate = std::move(delegate);
}
