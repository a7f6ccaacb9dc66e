// The outside SDKs the start-up configures: the push service, the second
// usage-analytics service with its remote string properties, the share
// service with its WeChat, Weibo and QQ handlers, the WeChat and Weibo client
// libraries and the App Store payment queue. Linux has none of them, so this
// stand-in only records what each was told, in order, and plays the push
// channel that hands tokens and notifications to the application. Secrets are recorded as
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
    // What the application relays to the push service: the device token
    // (recorded as given, never by value) and each remote notification's
    // payload, kept in order.
    void registerDeviceToken(const std::string& deviceToken);
    void handleRemoteNotification(const std::string& payloadJson);
    std::vector<std::string> remoteNotifications() const;
    // The push channel itself: hands a device token or a notification to the
    // application on the main loop, as the system would. Any thread.
    void deliverDeviceToken(const std::string& deviceToken);
    void deliverRemoteNotification(const std::string& payloadJson);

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
    // The QQ library's session ends (a log-out after a QQ login).
    void logoutQQ();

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
    std::vector<std::string> m_remoteNotifications;
    std::map<std::string, std::string> m_remoteStrings;
    bool m_paymentObserver = false;
};

} // namespace platform
