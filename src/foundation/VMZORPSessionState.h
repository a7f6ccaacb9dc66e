// What the logged-in user item and the room client read of the account
// client, which lives in a library above theirs: the kind of its last login,
// and the way to its screen delegate's balance call. The account client
// writes both on the main thread; any thread reads. One process-wide
// instance, created on first use.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

class VMZORPSessionState {
public:
    static VMZORPSessionState& shared();

    VMZORPSessionState(const VMZORPSessionState&) = delete;
    VMZORPSessionState& operator=(const VMZORPSessionState&) = delete;

    // 1 means the last login was made with an outside account (QQ, WeChat,
    // Weibo, Facebook or Twitter) for which the account server issued a name
    // and password; 0 an own account or a guest.
    int32_t userLoginType() const { return m_userLoginType.load(); }
    void setUserLoginType(int32_t type) { m_userLoginType.store(type); }

    // The account client installs the call that tells its screen delegate
    // the balance changed; the room client calls OnZORPUserBalance on the
    // main thread after a pushed balance. Nothing happens before installing.
    void setBalanceForwarder(std::function<void()> forwarder);
    void OnZORPUserBalance();

private:
    VMZORPSessionState() = default;

    std::atomic<int32_t> m_userLoginType{0};
    mutable std::mutex m_forwarderLock;
    std::function<void()> m_balanceForwarder;
};
