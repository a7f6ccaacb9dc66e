// The account service as far as the logged-in user leans on it: the kind of
// its last login. One process-wide instance, created on first use from any
// thread; the account service grows it and sets the login type on the main
// thread, the logged-in user reads it from any thread.
#pragma once

#include <atomic>
#include <cstdint>

class VMZORPWebClientManager {
public:
    static VMZORPWebClientManager& defaultWebClient();

    VMZORPWebClientManager(const VMZORPWebClientManager&) = delete;
    VMZORPWebClientManager& operator=(const VMZORPWebClientManager&) = delete;

    // 1 means the last login was made with a Weibo account.
    int32_t userLoginType() const { return m_userLoginType.load(); }
    void setUserLoginType(int32_t type) { m_userLoginType.store(type); }

private:
    VMZORPWebClientManager() = default;

    std::atomic<int32_t> m_userLoginType{0};
};
