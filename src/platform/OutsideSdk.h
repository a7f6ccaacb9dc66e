// The outside SDKs the start-up configures: the push service, the second
// usage-analytics service with its remote string properties, the share
// service with its WeChat, Weibo and QQ handlers, the WeChat and Weibo client
// libraries and the App Store payment queue. Linux has none of them, so this
// stand-in only records what each was told, in order. Secrets are recorded as
// given or missing, never by value, and nothing here is logged. Any thread.
//
// It is not the first analytics service (platform::Analytics) and it sends
// nothing anywhere.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class OutsideSdk {
public:
    static OutsideSdk& shared();

    // Push service.
    void startPush(const std::string& appKey);
    void registerForRemoteNotification();
    void setPushLogEnabled(bool enabled);

    // Second usage-analytics service; its remote string properties answer
    // fallback until fetched (the sandbox and tests set them).
    void startSecondAnalytics(const std::string& appKey);
    std::string remoteString(const std::string& name, const std::string& fallback = {}) const;
    void setRemoteString(const std::string& name, const std::string& value);

    // Share service and its handlers ("weibo", "wechat", "qq"): the public id
    // and the address are kept, the secret only as given or not.
    void setShareAppKey(const std::string& appKey);
    void configureShareHandler(const std::string& platform, const std::string& appId, const std::string& secret,
                               const std::string& address);

    // Client libraries of WeChat and Weibo.
    void registerWechat(const std::string& appId);
    void registerWeibo(const std::string& appKey);

    // App Store payment queue.
    void addTransactionObserver();
    bool hasTransactionObserver() const;

    // Every call in order, as "service:call arguments".
    std::vector<std::string> calls() const;
    void reset();

private:
    void record(std::string call);

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::map<std::string, std::string> m_remoteStrings;
    bool m_paymentObserver = false;
};

} // namespace platform
