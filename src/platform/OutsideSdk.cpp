/*
 * Takes the program's calls to push, analytics, sharing, login and payment services, logs them as
 * text lines and answers from state set beforehand. One lock, m_lock, guards the log, the stored
 * requests and the settings, and is released before a caller's callback is run or posted. Answers
 * to payOrder and share travel through the main loop, while respondWechatPay and
 * processOrderWithPaymentResult call back directly on the calling thread. Outcomes are read when a
 * request is made, so they must be set first, except for held Alipay orders, which are answered
 * later.
 */
#include "platform/OutsideSdk.h"
#include "platform/Json.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"

#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/ui/UIApplication.h"

namespace platform {

namespace {

// The log tells only whether a secret was given, never its text.
std::string secretState(const std::string& secret) { return secret.empty() ? "secret=missing" : "secret=given"; }

} // namespace

OutsideSdk& OutsideSdk::shared()
{
    static OutsideSdk sdk;
    return sdk;
}

// Takes m_lock itself, so methods that change other state close their locked block before calling
// it, or push onto m_calls directly while they hold the lock.
void OutsideSdk::record(std::string call)
{
    std::lock_guard lock(m_lock);
    m_calls.push_back(std::move(call));
}

void OutsideSdk::startPush(const std::string& appKey) { record("push:start key=" + appKey); }

void OutsideSdk::registerForRemoteNotification() { record("push:registerForRemoteNotification"); }

void OutsideSdk::setPushLogEnabled(bool enabled) { record(std::string("push:log ") + (enabled ? "on" : "off")); }

// Only the token's presence is logged, not its value.
void OutsideSdk::registerDeviceToken(const std::string& deviceToken)
{
    record(std::string("push:deviceToken ") + (deviceToken.empty() ? "missing" : "given"));
}

// Both lists grow under one hold of the lock, so payloads stay in the same order as their log
// lines even with several threads calling.
void OutsideSdk::handleRemoteNotification(const std::string& payloadJson)
{
    std::lock_guard lock(m_lock);
    m_calls.push_back("push:handleRemoteNotification");
    m_remoteNotifications.push_back(payloadJson);
}

// Returns a copy made under the lock, as the other list getters do, so the caller can walk it
// while new entries arrive.
std::vector<std::string> OutsideSdk::remoteNotifications() const
{
    std::lock_guard lock(m_lock);
    return m_remoteNotifications;
}

// The token is copied into the posted work, so the caller's string need not outlive the call, and
// the application receives it on the main thread whichever thread delivers it.
void OutsideSdk::deliverDeviceToken(const std::string& deviceToken)
{
    // The system's event reaches the app whoever is logged in.
    MainLoop::main().post(
        sessionFree([deviceToken] { ui::UIApplication::sharedApplication().receiveDeviceToken(deviceToken); }));
}

void OutsideSdk::deliverRemoteNotification(const std::string& payloadJson)
{
    MainLoop::main().post(
        sessionFree([payloadJson] { ui::UIApplication::sharedApplication().receiveRemoteNotification(payloadJson); }));
}

// Must be set before startSecondAnalytics, which reads it once per call; a later change affects
// only the next start.
void OutsideSdk::setOnlineConfigHost(std::string host)
{
    std::lock_guard lock(m_lock);
    m_onlineConfigHost = std::move(host);
}

void OutsideSdk::startSecondAnalytics(const std::string& appKey)
{
    record("analytics2:start key=" + appKey);
    std::string host;
    {
        std::lock_guard lock(m_lock);
        host = m_onlineConfigHost;
    }
    // Without a host the start is logged and no request goes out, so remoteString keeps answering
    // from what is already stored.
    if (host.empty())
        return;
    // Makes "host" and "host/" both give "host/analytics/online-config".
    if (host.back() != '/')
        host += '/';
    // The application's settings, nobody's own.
    HttpClient::shared().send(
        HttpRequest::get(host + "analytics/online-config"),
        sessionFree([this](HttpResponse& response) {
            // A failed response, unreadable JSON and JSON that is not an object all end the same
            // way: a warning, with the strings stored earlier left as they were.
            const auto config = response.succeeded() ? parseJson(response.text()) : std::nullopt;
            if (!config || !config->is_object()) {
                VLOG_WARN("analytics: no online configuration (HTTP %ld)", response.status);
                return;
            }
            std::lock_guard lock(m_lock);
            // The answer is merged, not swapped in: names it lacks keep their values, including
            // ones from setRemoteString. From {"a":"1","b":2} only "a" is stored, because
            // get<std::string> would throw on a number.
            for (const auto& [name, value] : config->items())
                if (value.is_string())
                    m_remoteStrings[name] = value.get<std::string>();
        }));
}

// The fallback serves only an unknown name; a stored empty string is returned as it is.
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

void OutsideSdk::registerWechat(const std::string& appId)
{
    {
        std::lock_guard lock(m_lock);
        m_wechatAppId = appId;
    }
    record("wechat:register " + appId);
}

void OutsideSdk::logoutQQ() { record("qq:logout"); }

void OutsideSdk::registerWeibo(const std::string& appKey)
{
    {
        std::lock_guard lock(m_lock);
        m_weiboAppKey = appKey;
    }
    record("weibo:register " + appKey);
}

// The permissions go out under the field name "scope", the same name weiboSdkAuthorize uses.
void OutsideSdk::qqAuthorize(const std::string& appId, const std::string& permissions)
{
    record("qq:authorize id=" + appId + " permissions=" + permissions);
    askVendor("qq", "com.tencent.mqq", {{"appid", appId}, {"scope", permissions}});
}

void OutsideSdk::weiboOAuthSetUp(const std::string& appKey, const std::string& appSecret, const std::string& redirectUri)
{
    record("weiboOAuth:setUp key=" + appKey + " " + secretState(appSecret) + " redirect=" + redirectUri);
}

void OutsideSdk::weiboOAuthLogIn() { record("weiboOAuth:logIn"); }

void OutsideSdk::weiboOAuthLogOut() { record("weiboOAuth:logOut"); }

// Writes the same key as registerWeibo, so whichever ran last decides what weiboSdkAuthorize
// sends. One of them must come before authorizing, or the key goes out empty.
void OutsideSdk::weiboSdkRegister(const std::string& appKey, bool debugMode)
{
    {
        std::lock_guard lock(m_lock);
        m_weiboAppKey = appKey;
    }
    record("weiboSdk:register " + appKey + (debugMode ? " debug" : ""));
}

void OutsideSdk::weiboSdkAuthorize(const std::string& redirectUri, const std::string& scope)
{
    record("weiboSdk:authorize redirect=" + redirectUri + " scope=" + scope);
    // The key is copied out so that the lock is not held during askVendor.
    std::string appKey;
    {
        std::lock_guard lock(m_lock);
        appKey = m_weiboAppKey;
    }
    askVendor("weibo", "com.sina.weibo", {{"appid", appKey}, {"redirect_uri", redirectUri}, {"scope", scope}});
}

void OutsideSdk::twitterConsumer(const std::string& consumerKey, const std::string& consumerSecret)
{
    record("twitter:consumer key=" + consumerKey + " " + secretState(consumerSecret));
}

bool OutsideSdk::isWXAppInstalled() const
{
    std::lock_guard lock(m_lock);
    return m_wxInstalled;
}

void OutsideSdk::setWXAppInstalled(bool installed)
{
    std::lock_guard lock(m_lock);
    m_wxInstalled = installed;
}

// The request is stored whether or not the application counts as installed; the return value alone
// tells the difference. The payment's outcome comes separately, through respondWechatPay.
bool OutsideSdk::sendReq(const PayReq& request)
{
    std::lock_guard lock(m_lock);
    m_calls.push_back("wechat:sendReq");
    m_payRequests.push_back(request);
    return m_wxInstalled;
}

std::vector<OutsideSdk::PayReq> OutsideSdk::sentPayRequests() const
{
    std::lock_guard lock(m_lock);
    return m_payRequests;
}

void OutsideSdk::setWechatPayResponseHandler(WechatPayResponseHandler handler)
{
    std::lock_guard lock(m_lock);
    m_wechatHandler = std::move(handler);
}

void OutsideSdk::respondWechatPay(int errCode)
{
    // The handler is copied and called unlocked, so it may call back into this class, even to
    // replace itself. With no handler set the code is dropped.
    WechatPayResponseHandler handler;
    {
        std::lock_guard lock(m_lock);
        handler = m_wechatHandler;
    }
    if (handler)
        handler(errCode);
}

// Three cases: a result from setAlipayResult is the answer even while orders are held; with none
// set and holding on, the callback waits for alipayAnswers; otherwise the answer carries
// kNoAlipayStatus.
void OutsideSdk::payOrder(const std::string& orderString, const std::string& scheme, AlipayCallback callback)
{
    std::optional<nlohmann::json> result;
    {
        std::lock_guard lock(m_lock);
        // The order string is signed: only that one was handed over.
        m_calls.push_back("alipay:payOrder scheme=" + scheme);
        m_alipayOrders.push_back(orderString);
        result = m_alipayResult;
        // An empty callback is stored too, so each held order keeps its place and later answers go
        // to the right one. As result stays empty here, the moved callback is not touched again
        // below.
        if (!result && m_holdAlipayOrders)
            m_openAlipayOrders.push_back(std::move(callback));
        else if (!result)
            result = nlohmann::json{{"resultStatus", kNoAlipayStatus}, {"result", ""}, {"memo", "no Alipay application"}};
    }
    // A payment's answer is heard even after a log-out (what waits for it
    // clears a pending order): the callback keeps its caller's rule.
    if (result && callback)
        MainLoop::main().post(sessionFree([callback = std::move(callback), result = *result] { callback(result); }));
}

// Answers held orders oldest first. With A and B held, the first call answers A, the second B, and
// a third returns false.
bool OutsideSdk::alipayAnswers(const nlohmann::json& result)
{
    AlipayCallback callback;
    {
        std::lock_guard lock(m_lock);
        if (m_openAlipayOrders.empty())
            return false;
        callback = std::move(m_openAlipayOrders.front());
        m_openAlipayOrders.erase(m_openAlipayOrders.begin());
    }
    if (callback)
        MainLoop::main().post(sessionFree([callback = std::move(callback), result] { callback(result); }));
    // True means an order was taken off the queue, even if it had no callback to tell.
    return true;
}

// A result found in the URL wins over the one from setAlipayResult, which is used only when the
// URL yields none.
void OutsideSdk::processOrderWithPaymentResult(const std::string& url, AlipayCallback standbyCallback)
{
    record("alipay:processOrderWithPaymentResult");
    nlohmann::json result;
    const auto query = url.find('?');
    if (query != std::string::npos) {
        // Everything after the first '?' is unescaped and read as one JSON text; if that fails,
        // the null value passes through the checks below and leaves result null.
        auto parsed = parseJson(percentUnescape(url.substr(query + 1))).value_or(Json());
        // Unwraps only a memo that is an object: {"memo":{"resultStatus":"1"}} becomes its inner
        // object, while {"memo":"text","resultStatus":"1"} stays whole. The assignment takes its
        // argument by value, so the child is copied before its parent is replaced.
        if (parsed.is_object() && parsed.contains("memo") && parsed["memo"].is_object())
            parsed = parsed["memo"];
        if (parsed.is_object() && parsed.contains("resultStatus"))
            result = parsed;
    }
    if (result.is_null()) {
        std::lock_guard lock(m_lock);
        if (m_alipayResult)
            result = *m_alipayResult;
    }
    // With no result from either source the callback is not called at all, so a caller cannot
    // count on hearing back.
    if (result.is_null())
        return;
    if (standbyCallback)
        standbyCallback(result);
}

// An empty optional removes the preset, after which payOrder goes back to holding or to its
// default answer.
void OutsideSdk::setAlipayResult(std::optional<nlohmann::json> result)
{
    std::lock_guard lock(m_lock);
    m_alipayResult = std::move(result);
}

// Turning this off does not answer the orders already held; they go on waiting for alipayAnswers.
void OutsideSdk::holdAlipayOrders(bool hold)
{
    std::lock_guard lock(m_lock);
    m_holdAlipayOrders = hold;
}

std::vector<std::string> OutsideSdk::alipayOrders() const
{
    std::lock_guard lock(m_lock);
    return m_alipayOrders;
}

// The whole string must match: allowing "app:" does not allow "app:pay". An unknown URL counts as
// one that cannot be opened.
bool OutsideSdk::canOpenURL(const std::string& url) const
{
    std::lock_guard lock(m_lock);
    auto it = m_openableURLs.find(url);
    return it != m_openableURLs.end() && it->second;
}

void OutsideSdk::setCanOpenURL(const std::string& url, bool can)
{
    std::lock_guard lock(m_lock);
    m_openableURLs[url] = can;
}

std::vector<std::string> OutsideSdk::calls() const
{
    std::lock_guard lock(m_lock);
    return m_calls;
}

// Callbacks of held Alipay orders are dropped without being called. Answers already posted to the
// main loop still run, since they carry their own copy of the result.
void OutsideSdk::reset()
{
    std::lock_guard lock(m_lock);
    m_calls.clear();
    m_remoteNotifications.clear();
    m_remoteStrings.clear();
    m_wxInstalled = false;
    m_payRequests.clear();
    m_wechatHandler = nullptr;
    m_alipayResult.reset();
    m_holdAlipayOrders = false;
    m_alipayOrders.clear();
    m_openAlipayOrders.clear();
    m_openableURLs.clear();
    m_shares.clear();
    m_shareOutcome.reset();
    m_wechatState.clear();
    m_qqToken.clear();
    m_qqOpenId.clear();
    m_qqInstalled = false;
    m_authorizationHost.clear();
    m_onlineConfigHost.clear();
    m_wechatAppId.clear();
    m_weiboAppKey.clear();
}

// The outcome is fixed at the time of the call, so a setShareOutcome made before the completion
// runs does not change it. With none set, the completion gets kNoShareService.
void OutsideSdk::share(const Share& share, std::function<void(int32_t)> completion)
{
    int32_t outcome = 0;
    {
        std::lock_guard lock(m_lock);
        m_shares.push_back(share);
        outcome = m_shareOutcome.value_or(kNoShareService);
    }
    record("share:share " + std::to_string(share.platform));
    // The caller's completion keeps the rule its caller gave it.
    if (completion)
        MainLoop::main().post(sessionFree([completion = std::move(completion), outcome] { completion(outcome); }));
}

std::vector<OutsideSdk::Share> OutsideSdk::shares() const
{
    std::lock_guard lock(m_lock);
    return m_shares;
}

// The code applies to every later share until it is set again or reset() clears it.
void OutsideSdk::setShareOutcome(int32_t code)
{
    std::lock_guard lock(m_lock);
    m_shareOutcome = code;
}

} // namespace platform
