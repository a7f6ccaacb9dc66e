// The outside SDKs the start-up configures: the push service, the second
// usage-analytics service with its remote string properties, the share
// service with its WeChat, Weibo and QQ handlers, the WeChat and Weibo client
// libraries, and the pay fronts of WeChat and Alipay with the question
// whether another application opens a URL. Linux has none of them, so this stand-in only records what each was told, in order, and plays the push
// channel that hands tokens and notifications to the application, and puts
// login authorizations to the sandbox's stand-in for the vendors' applications
// when one is configured. Secrets are recorded as given or missing, never by
// value, and nothing here is logged. Any thread.
//
// It is not the first analytics service (platform::Analytics); apart from that
// stand-in it sends nothing anywhere.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <cstdint>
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
    // fallback until fetched (tests set them). With an online-configuration
    // host set (the sandbox's), starting the service fetches them from
    // "<host>analytics/online-config", a JSON object of texts, as the
    // vendor's library would; until that answer has come they stay as they
    // were. Without a host nothing is fetched.
    void setOnlineConfigHost(std::string host);
    void startSecondAnalytics(const std::string& appKey);
    std::string remoteString(const std::string& name, const std::string& fallback = {}) const;
    void setRemoteString(const std::string& name, const std::string& value);

    // Share service and its handlers ("weibo", "wechat", "qq"): the public id
    // and the address are kept, the secret only as given or not.
    void setShareAppKey(const std::string& appKey);
    void configureShareHandler(const std::string& platform, const std::string& appId, const std::string& secret,
                               const std::string& address);

    // One share handed to the share service: the platform code (0 Weibo,
    // 1 WeChat chat, 2 WeChat Moments, 4 QQ), a web page or an image, the
    // title, description, page address and thumbnail size. The completion
    // gets 0 for success or the service's error code, on the main loop.
    // Linux has no share service: unless a test scripts one (setShareOutcome),
    // every share ends with kNoShareService, never as a success.
    struct Share {
        int32_t platform = 0;
        enum class Kind { WebPage, Image } kind = Kind::WebPage;
        std::string title;
        std::string description;
        std::string url;
        double thumbnailWidth = 0;
        double thumbnailHeight = 0;
    };
    void share(const Share& share, std::function<void(int32_t code)> completion);
    std::vector<Share> shares() const;
    void setShareOutcome(int32_t code);
    // The code of a share that no service took (the share libraries' "not
    // installed").
    static constexpr int32_t kNoShareService = 2008;

    // Client libraries of WeChat and Weibo.
    void registerWechat(const std::string& appId);
    void registerWeibo(const std::string& appKey);
    // The QQ library's session ends (a log-out after a QQ login).
    void logoutQQ();

    // --- The login side of the WeChat, QQ and Weibo libraries ---------------
    // The vendor's application answers an authorization by opening a URL of
    // the application; the URL entry hands it here, and each library parses
    // it as the vendor's would and tells the asker at once, on the calling
    // thread. The forms (tests and the sandbox build them with the *URL
    // helpers, as the vendors' applications would send them):
    //   "wx<app id>://oauth?code=C&state=S&errCode=N"
    //   "tencent<app id>://qzapp/mqzone/0?result=ok&access_token=T&openid=O"
    //       (result "cancel", "fail" or "nonetwork" instead of "ok")
    //   "wb<app key>://response?kind=auth&statusCode=N&access_token=T&uid=U"
    //       (kind "share" for a share's answer), "wb<app key>://request?..."
    // Tokens and codes are never recorded by value.
    //
    // Linux has none of the vendors' applications: with an authorization host
    // set (the sandbox's, "<host>oauth/authorize"), each authorization request
    // is put to it and the URL it answers is opened in the application on the
    // main loop, from the vendor's application, as the vendor's would. When
    // that host cannot be reached, a QQ login ends as the QQ library's "no
    // network"; WeChat and Weibo stay pending, as when the user never returns.
    // Without a host, requests wait for a URL that a test hands in.
    void setAuthorizationHost(std::string host);
    struct WechatResp {
        enum class Kind { Auth, Pay } kind = Kind::Auth;
        int errCode = 0;
        std::string code;   // Auth only
        std::string state;  // Auth only: the state the request carried
    };
    using WechatRespHandler = std::function<void(const WechatResp&)>;
    void wechatSendAuthReq(const std::string& scope, const std::string& state);
    // The state of the last authorization request (what the WeChat
    // application hands back); empty before the first.
    std::string lastWechatAuthState() const;
    // Parses an authorization answer and tells onResp; false (onResp not
    // called) for any other URL.
    bool wechatHandleOpenURL(const std::string& url, const WechatRespHandler& onResp);
    static std::string wechatAuthURL(const std::string& appId, int errCode, const std::string& code,
                                     const std::string& state);

    class TencentSessionDelegate {
    public:
        virtual ~TencentSessionDelegate() = default;
        virtual void tencentDidLogin() {}
        virtual void tencentDidNotLogin(bool cancelled) { (void)cancelled; }
        virtual void tencentDidNotNetWork() {}
        virtual void getUserInfoResponse(const nlohmann::json& jsonResponse) { (void)jsonResponse; }
    };
    // The QQ OAuth object: made once with the app id and its delegate, which
    // must outlive it (the process-wide login client).
    void qqInitOAuth(const std::string& appId, TencentSessionDelegate* delegate);
    bool qqHandleOpenURL(const std::string& url);
    // Asks for the user's profile; the answer reaches getUserInfoResponse on
    // the main loop.
    void qqGetUserInfo();
    std::string qqAccessToken() const;
    std::string qqOpenId() const;
    bool iphoneQQInstalled() const;
    void setQQInstalled(bool installed);
    static std::string qqAuthURL(const std::string& appId, const std::string& result, const std::string& token = {},
                                 const std::string& openId = {});

    struct WeiboResponse {
        bool isShare = false;  // an answer to a share, not to an authorization
        int statusCode = 0;    // 0 success
        std::string accessToken;
        std::string userID;
    };
    class WeiboSDKDelegate {
    public:
        virtual ~WeiboSDKDelegate() = default;
        virtual void didReceiveWeiboRequest(const std::string& description) { (void)description; }
        virtual void didReceiveWeiboResponse(const WeiboResponse& response) { (void)response; }
    };
    bool weiboHandleOpenURL(const std::string& url, WeiboSDKDelegate& delegate);
    static std::string weiboAuthURL(const std::string& appKey, int statusCode, const std::string& token = {},
                                    const std::string& userId = {});
    static std::string weiboShareURL(const std::string& appKey, int statusCode);

    // Outside login libraries: what each was asked is recorded; their answers
    // come back through the asker's own callbacks, which tests play.
    void qqAuthorize(const std::string& appId, const std::string& permissions);
    void weiboOAuthSetUp(const std::string& appKey, const std::string& appSecret, const std::string& redirectUri);
    void weiboOAuthLogIn();
    void weiboOAuthLogOut();
    void weiboSdkRegister(const std::string& appKey, bool debugMode);
    void weiboSdkAuthorize(const std::string& redirectUri, const std::string& scope);
    void twitterConsumer(const std::string& consumerKey, const std::string& consumerSecret);

    // WeChat pay: whether the WeChat application is there (scripted; none by
    // default on Linux), the pay requests handed to it (kept in order, not
    // logged: they carry the order's signature) and its answer. The answer
    // goes to the response handler (the outside-login client's onResp) on
    // the thread that calls respondWechatPay, as the library would.
    struct PayReq {
        std::string partnerId;
        std::string prepayId;
        std::string package;
        std::string nonceStr;
        uint32_t timeStamp = 0;
        std::string sign;
    };
    bool isWXAppInstalled() const;
    void setWXAppInstalled(bool installed);
    bool sendReq(const PayReq& request);
    std::vector<PayReq> sentPayRequests() const;
    using WechatPayResponseHandler = std::function<void(int errCode)>;
    void setWechatPayResponseHandler(WechatPayResponseHandler handler);
    void respondWechatPay(int errCode);

    // Alipay: payOrder hands an order string over and answers the scripted
    // result dictionary ("resultStatus", "result", "memo") on the main loop.
    // Linux has no Alipay application to pay it: with none scripted, the
    // order ends as the library's failed payment (kNoAlipayResult), never
    // left without an answer, unless a test holds the orders open
    // (holdAlipayOrders) to answer them with alipayAnswers. The
    // returning URL of the Alipay application goes through
    // processOrderWithPaymentResult, whose standby block gets the result the
    // URL carries (its query, percent-escaped JSON, bare or under "memo"),
    // else the scripted one.
    using AlipayCallback = std::function<void(const nlohmann::json& result)>;
    void payOrder(const std::string& orderString, const std::string& scheme, AlipayCallback callback);
    void processOrderWithPaymentResult(const std::string& url, AlipayCallback standbyCallback);
    void setAlipayResult(std::optional<nlohmann::json> result);
    void holdAlipayOrders(bool hold);
    // The answer to an order no payer took: the library's "payment failed".
    static inline const char* const kNoAlipayStatus = "4000";
    // Answers the oldest open order on the main loop; false when none is open.
    bool alipayAnswers(const nlohmann::json& result);
    std::vector<std::string> alipayOrders() const;

    // Whether another application takes the URL; scripted, none by default.
    bool canOpenURL(const std::string& url) const;
    void setCanOpenURL(const std::string& url, bool can);

    // Every call in order, as "service:call arguments".
    std::vector<std::string> calls() const;
    void reset();

private:
    void record(std::string call);
    // Hands the request to the authorization host, when one is set.
    void askVendor(const std::string& vendor, const std::string& sourceApplication,
                   std::vector<std::pair<std::string, std::string>> query);

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::vector<std::string> m_remoteNotifications;
    std::map<std::string, std::string> m_remoteStrings;
    std::vector<Share> m_shares;
    std::optional<int32_t> m_shareOutcome;
    bool m_wxInstalled = false;
    std::vector<PayReq> m_payRequests;
    WechatPayResponseHandler m_wechatHandler;
    std::optional<nlohmann::json> m_alipayResult;
    bool m_holdAlipayOrders = false;
    std::vector<std::string> m_alipayOrders;
    std::vector<AlipayCallback> m_openAlipayOrders;
    std::map<std::string, bool> m_openableURLs;
    std::string m_wechatState;
    TencentSessionDelegate* m_qqDelegate = nullptr;
    std::string m_qqToken;
    std::string m_qqOpenId;
    bool m_qqInstalled = false;
    std::string m_authorizationHost;
    std::string m_onlineConfigHost;
    std::string m_wechatAppId;
    std::string m_weiboAppKey;
};

} // namespace platform
