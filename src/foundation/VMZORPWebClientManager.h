// The account service as far as the logged-in user and the room client lean
// on it: the kind of its last login and its screen delegate. One process-wide
// instance, created on first use from any thread; the account service grows
// it and sets the login type on the main thread, the logged-in user reads it
// from any thread.
#pragma once

#include "foundation/VMZORPWebClientDelegate.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class VMZORPWebClientManager {
public:
    static VMZORPWebClientManager& defaultWebClient();

    VMZORPWebClientManager(const VMZORPWebClientManager&) = delete;
    VMZORPWebClientManager& operator=(const VMZORPWebClientManager&) = delete;

    // 1 means the last login was made with a Weibo account.
    int32_t userLoginType() const { return m_userLoginType.load(); }
    void setUserLoginType(int32_t type) { m_userLoginType.store(type); }

    // The screen delegate, not owned: null once the screen is gone. Any
    // thread; read it at delivery time.
    std::shared_ptr<VMZORPWebClientDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VMZORPWebClientDelegate> delegate);

private:
    VMZORPWebClientManager() = default;

    std::atomic<int32_t> m_userLoginType{0};
    mutable std::mutex m_delegateLock;
    std::weak_ptr<VMZORPWebClientDelegate> m_delegate;
};
