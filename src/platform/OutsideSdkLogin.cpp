// The login side of the outside-SDK stand-in: the answers the WeChat, QQ and
// Weibo applications hand back by URL, parsed as each vendor's library would.
#include "platform/OutsideSdk.h"

#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/ui/UIApplication.h"

#include <charconv>
#include <map>

namespace platform {

namespace {

struct ParsedURL {
    std::string scheme;
    std::string host;  // the part between "://" and the path or query
    std::map<std::string, std::string> query;
};

// Gives nothing when "://" is missing or stands at the very start; a URL without a query still
// parses, with an empty map.
std::optional<ParsedURL> parse(const std::string& url)
{
    const size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    ParsedURL out;
    out.scheme = url.substr(0, colon);
    const size_t rest = colon + 3;
    const size_t question = url.find('?', rest);
    const size_t slash = url.find('/', rest);
    out.host = url.substr(rest, std::min(question, slash) - rest);
    if (question == std::string::npos)
        return out;
    std::string_view query(url);
    query.remove_prefix(question + 1);
    while (!query.empty()) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        std::string key(pair.substr(0, eq));
        // Unescaping comes after the split, so an escaped "&" or "=" stays inside its value. A
        // pair without "=" is a key with an empty value.
        std::string value = eq == std::string_view::npos ? std::string() : percentUnescape(pair.substr(eq + 1));
        // emplace keeps the first of a repeated key: "code=1&code=2" reads as 1.
        out.query.emplace(std::move(key), std::move(value));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The whole text must be a number that fits an int: "-2" gives -2, while "12a", "+5" and an empty
// text give nothing.
std::optional<int> integer(const std::map<std::string, std::string>& query, const std::string& key)
{
    auto it = query.find(key);
    if (it == query.end())
        return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(it->second.data(), it->second.data() + it->second.size(), value);
    if (error != std::errc() || end != it->second.data() + it->second.size())
        return std::nullopt;
    return value;
}

// A missing key and an empty value look the same to the caller.
std::string value(const std::map<std::string, std::string>& query, const std::string& key)
{
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

std::string escaped(const std::string& text) { return percentEscape(text); }

} // namespace

// The state is stored before the vendor is asked, so lastWechatAuthState() already gives it when
// the answer comes. The lock is released before askVendor, which takes the same non-recursive
// mutex.
void OutsideSdk::wechatSendAuthReq(const std::string& scope, const std::string& state)
{
    {
        std::lock_guard lock(m_lock);
        m_wechatState = state;
    }
    record("wechat:sendAuthReq scope=" + scope);
    std::string appId;
    {
        std::lock_guard lock(m_lock);
        appId = m_wechatAppId;
    }
    askVendor("wechat", "com.tencent.xin", {{"appid", appId}, {"scope", scope}, {"state", state}});
}

// An empty host turns the asking off; a request already under way keeps the host it was built
// with.
void OutsideSdk::setAuthorizationHost(std::string host)
{
    std::lock_guard lock(m_lock);
    m_authorizationHost = std::move(host);
}

// The body of the reply is the URL to open. It goes in through the application's URL entry, which
// leads back to the handlers below, so the asker hears of it as if the vendor's application had
// opened it.
void OutsideSdk::askVendor(const std::string& vendor, const std::string& sourceApplication,
                           std::vector<std::pair<std::string, std::string>> query)
{
    std::string host;
    {
        std::lock_guard lock(m_lock);
        host = m_authorizationHost;
    }
    if (host.empty())
        return;
    // back() needs a non-empty text, which the return above ensures. A host given with or without
    // its final slash leads to the same address.
    if (host.back() != '/')
        host += '/';
    query.emplace(query.begin(), "vendor", vendor);
    auto request = HttpRequest::get(host + "oauth/authorize", query);
    // The user answers within this; beyond it he is taken not to come back.
    request.timeout = std::chrono::seconds(30);
    request.followRedirects = false;
    // The vendor's application answers whatever became of the session
    // meanwhile, as its URL would: the login that asked decides what its
    // answer may still do, and takes down what it showed.
    HttpClient::shared().send(
        std::move(request), sessionFree([this, vendor, sourceApplication](HttpResponse& response) {
            const std::string url(response.text());
            // A reply that succeeded but holds no "://" counts as no answer too.
            if (response.succeeded() && url.find("://") != std::string::npos) {
                ui::UIApplication::sharedApplication().receiveURL(url, sourceApplication);
                return;
            }
            // The answer itself is not logged: it carries the grant.
            VLOG_WARN("outside login: no answer from the %s application (HTTP %ld)", vendor.c_str(), response.status);
            if (vendor != "qq")
                return;
            // The pointer is copied under the lock and called after it: a delegate that asks for
            // qqAccessToken() from its callback would otherwise deadlock.
            TencentSessionDelegate* delegate = nullptr;
            {
                std::lock_guard lock(m_lock);
                delegate = m_qqDelegate;
            }
            if (delegate)
                delegate->tencentDidNotNetWork();
        }));
}

std::string OutsideSdk::lastWechatAuthState() const
{
    std::lock_guard lock(m_lock);
    return m_wechatState;
}

bool OutsideSdk::wechatHandleOpenURL(const std::string& url, const WechatRespHandler& onResp)
{
    // Every URL handed to the library is recorded, one it refuses too.
    record("wechat:handleOpenURL");
    auto parsed = parse(url);
    if (!parsed || !startsWith(parsed->scheme, "wx") || parsed->host != "oauth")
        return false;
    WechatResp resp;
    resp.kind = WechatResp::Kind::Auth;
    // A missing or unreadable errCode reads as 0, unlike Weibo's statusCode, which then becomes
    // -1.
    resp.errCode = integer(parsed->query, "errCode").value_or(0);
    resp.code = value(parsed->query, "code");
    // Handed on as it came; lastWechatAuthState() holds the one to compare it with.
    resp.state = value(parsed->query, "state");
    // Calling an empty std::function would throw; without a handler the URL still counts as taken.
    if (onResp)
        onResp(resp);
    return true;
}

std::string OutsideSdk::wechatAuthURL(const std::string& appId, int errCode, const std::string& code,
                                      const std::string& state)
{
    return appId + "://oauth?code=" + escaped(code) + "&state=" + escaped(state)
        + "&errCode=" + std::to_string(errCode);
}

// A later call replaces the delegate, which is neither owned nor copied.
void OutsideSdk::qqInitOAuth(const std::string& appId, TencentSessionDelegate* delegate)
{
    {
        std::lock_guard lock(m_lock);
        m_qqDelegate = delegate;
    }
    record("qq:initOAuth appId=" + appId);
}

// An unknown result is refused before anything is recorded or stored.
bool OutsideSdk::qqHandleOpenURL(const std::string& url)
{
    auto parsed = parse(url);
    if (!parsed || !startsWith(parsed->scheme, "tencent"))
        return false;
    const std::string result = value(parsed->query, "result");
    if (result != "ok" && result != "cancel" && result != "fail" && result != "nonetwork")
        return false;
    record("qq:handleOpenURL result=" + result);
    TencentSessionDelegate* delegate = nullptr;
    {
        std::lock_guard lock(m_lock);
        delegate = m_qqDelegate;
        // Stored before the delegate is told, so tencentDidLogin can already read the token and
        // open id. Other results leave the earlier ones in place.
        if (result == "ok") {
            m_qqToken = value(parsed->query, "access_token");
            m_qqOpenId = value(parsed->query, "openid");
        }
    }
    if (!delegate)
        return true;
    if (result == "ok")
        delegate->tencentDidLogin();
    else if (result == "nonetwork")
        delegate->tencentDidNotNetWork();
    else
        delegate->tencentDidNotLogin(result == "cancel");
    return true;
}

// Delegate and open id are read when the posted task runs, not when the profile is asked for. The
// nickname takes up to four characters of the id: "ABCDEF" gives "QQ ABCD".
void OutsideSdk::qqGetUserInfo()
{
    record("qq:getUserInfo");
    // The SDK is the app's and never goes; its delegate is whoever asked.
    MainLoop::main().post(sessionFree([this] {
        TencentSessionDelegate* delegate = nullptr;
        std::string openId;
        {
            std::lock_guard lock(m_lock);
            delegate = m_qqDelegate;
            openId = m_qqOpenId;
        }
        if (delegate)
            delegate->getUserInfoResponse({{"ret", 0}, {"msg", ""}, {"nickname", "QQ " + openId.substr(0, 4)}});
    }));
}

std::string OutsideSdk::qqAccessToken() const
{
    std::lock_guard lock(m_lock);
    return m_qqToken;
}

std::string OutsideSdk::qqOpenId() const
{
    std::lock_guard lock(m_lock);
    return m_qqOpenId;
}

bool OutsideSdk::iphoneQQInstalled() const
{
    std::lock_guard lock(m_lock);
    return m_qqInstalled;
}

void OutsideSdk::setQQInstalled(bool installed)
{
    std::lock_guard lock(m_lock);
    m_qqInstalled = installed;
}

// Token and open id are written for "ok" alone; "cancel" with app id "7" ends at "?result=cancel".
std::string OutsideSdk::qqAuthURL(const std::string& appId, const std::string& result, const std::string& token,
                                  const std::string& openId)
{
    std::string url = "tencent" + appId + "://qzapp/mqzone/0?result=" + result;
    if (result == "ok")
        url += "&access_token=" + escaped(token) + "&openid=" + escaped(openId);
    return url;
}

// The delegate is used during this call and not kept, and it is called without m_lock held.
bool OutsideSdk::weiboHandleOpenURL(const std::string& url, WeiboSDKDelegate& delegate)
{
    auto parsed = parse(url);
    if (!parsed || !startsWith(parsed->scheme, "wb"))
        return false;
    if (parsed->host == "request") {
        record("weibo:handleOpenURL request");
        delegate.didReceiveWeiboRequest("WBBaseRequest " + value(parsed->query, "kind"));
        return true;
    }
    if (parsed->host != "response")
        return false;
    const std::string kind = value(parsed->query, "kind");
    record("weibo:handleOpenURL response kind=" + kind);
    WeiboResponse response;
    response.isShare = kind == "share";
    // -1 keeps a missing or unreadable status from passing for 0, which means success.
    response.statusCode = integer(parsed->query, "statusCode").value_or(-1);
    response.accessToken = value(parsed->query, "access_token");
    response.userID = value(parsed->query, "uid");
    delegate.didReceiveWeiboResponse(response);
    return true;
}

std::string OutsideSdk::weiboAuthURL(const std::string& appKey, int statusCode, const std::string& token,
                                     const std::string& userId)
{
    return "wb" + appKey + "://response?kind=auth&statusCode=" + std::to_string(statusCode)
        + "&access_token=" + escaped(token) + "&uid=" + escaped(userId);
}

// Carries no token or uid, so both arrive empty in the response.
std::string OutsideSdk::weiboShareURL(const std::string& appKey, int statusCode)
{
    return "wb" + appKey + "://response?kind=share&statusCode=" + std::to_string(statusCode);
}

} // namespace platform
