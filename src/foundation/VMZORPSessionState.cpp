/*
 * Holds one replaceable callback behind a lock and runs it on the thread that reports a balance.
 */
#include "foundation/VMZORPSessionState.h"

VMZORPSessionState& VMZORPSessionState::shared()
{
    static VMZORPSessionState state;
    return state;
}

void VMZORPSessionState::setBalanceForwarder(std::function<void()> forwarder)
{
    std::lock_guard lock(m_forwarderLock);
    m_balanceForwarder = std::move(forwarder);
}

void VMZORPSessionState::OnZORPUserBalance()
{
    std::function<void()> forwarder;
    {
        // Copied out so the call runs unlocked; a forwarder may then install another without
        // deadlock.
        std::lock_guard lock(m_forwarderLock);
        forwarder = m_balanceForwarder;
    }
    if (forwarder)
        forwarder();
}
