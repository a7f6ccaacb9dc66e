#include "platform/OutsideSdk.h"

#include "platform/MainLoop.h"
#include "platform/ui/UIApplication.h"

namespace platform {

namespace {

std::string secretState(const std::string& secret) { return secret.empty() ? "secret=missing" : "secret=given"; }

} // namespace

OutsideSdk& OutsideSdk::shared()
{
    static OutsideSdk sdk;
    return sdk;
}

void OutsideSdk::record(std::string call)
{
    std::lock_guard lock(m_lock);
    m_calls.push_back(std::move(call));
}

void OutsideSdk::startPush(const std::string& appKey) { record("push:start key=" + appKey); }

void OutsideSdk::registerForRemoteNotification() { record("push:registerForRemoteNotification"); }

void OutsideSdk::setPushLogEnabled(bool enabled) { record(std::string("push:log ") + (enabled ? "on" : "off")); }

void OutsideSdk::registerDeviceToken(const std::string& deviceToken)
{
    record(std::string("push:deviceToken ") + (deviceToken.empty() ? "missing" : "given"));
}

void OutsideSdk::handleRemoteNotification(const std::string& payloadJson)
{
    std::lock_guard lock(m_lock);
    m_calls.push_back("push:handleRemoteNotification");
    m_remoteNotifications.push_back(payloadJson);
}

std::vector<std::string> OutsideSdk::remoteNotifications() const
{
    std::lock_guard lock(m_lock);
    return m_remoteNotifications;
}

void OutsideSdk::deliverDeviceToken(const std::string& deviceToken)
{
    MainLoop::main().post([deviceToken] { ui::UIApplication::sharedApplication().receiveDeviceToken(deviceToken); });
}

void OutsideSdk::deliverRemoteNotification(const std::string& payloadJson)
{
    MainLoop::main().post(
        [payloadJson] { ui::UIApplication::sharedApplication().receiveRemoteNotification(payloadJson); });
}

void OutsideSdk::startSecondAnalytics(const std::string& appKey) { record("analytics2:start key=" + appKey); }

std::string OutsideSdk::remoteString(const std::string& name, const std::string& fallback) const
{
    std::lock_guard lock(m_lock);
    auto it = m_remoteStrings.find(name);
    return it == m_remoteStrings.end() ? fallback : it->second;
}

void OutsideSdk::setRemoteString(const std::string& name, const std::string& value)
{
    std::lock_guard lock(m_lock);
    m_remoteStrings[name] = value;
}

void OutsideSdk::setShareAppKey(const std::string& appKey) { record("share:appKey " + appKey); }

void OutsideSdk::configureShareHandler(const std::string& platform, const std::string& appId,
                                       const std::string& secret, const std::string& address)
{
    record("share:" + platform + " id=" + appId + " " + secretState(secret) + " address=" + address);
}

void OutsideSdk::registerWechat(const std::string& appId) { record("wechat:register " + appId); }

void OutsideSdk::logoutQQ() { record("qq:logout"); }

void OutsideSdk::registerWeibo(const std::string& appKey) { record("weibo:register " + appKey); }

void OutsideSdk::addTransactionObserver()
{
    std::lock_guard lock(m_lock);
    m_paymentObserver = true;
    m_calls.push_back("payment:addTransactionObserver");
}

bool OutsideSdk::hasTransactionObserver() const
{
    std::lock_guard lock(m_lock);
    return m_paymentObserver;
}

std::vector<std::string> OutsideSdk::calls() const
{
    std::lock_guard lock(m_lock);
    return m_calls;
}

void OutsideSdk::reset()
{
    std::lock_guard lock(m_lock);
    m_calls.clear();
    m_remoteNotifications.clear();
    m_remoteStrings.clear();
    m_paymentObserver = false;
}

} // namespace platform
