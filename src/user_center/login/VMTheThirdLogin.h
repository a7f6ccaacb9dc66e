// The one client of the WeChat, QQ and Weibo logins: it starts a vendor's
// authorization, takes the URL the vendor's application answers with (the
// application's URL entry offers every incoming URL here first), turns the
// credentials into a server login and tells the block of the screen that
// started it one result and a text (1 logged in and saved; see the login
// screens for the rest). It also ends the QQ session at log-out and relays
// WeChat pay answers as "weixinResponse".
//
// Main thread only, but for defaultClient, which any thread may call. Each
// start begins a login attempt (LoginAttempt): only the latest start's block
// ever hears an outcome, and only once; the libraries' answers run as its
// steps, and the server's answers of an attempt ended meanwhile reach none.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/LoginAttempt.h"
#include "platform/OutsideSdk.h"

#include <cstdint>
#include <functional>
#include <string>

class VMTheThirdLogin : public platform::OutsideSdk::TencentSessionDelegate,
                        public platform::OutsideSdk::WeiboSDKDelegate {
public:
    using Callback = std::function<void(int32_t result, const std::string& message)>;

    static VMTheThirdLogin& defaultClient();

    void wechatLogin(Callback callBack);
    void qqLogin(Callback callBack);
    void velmweiboLogin(Callback callBack);
    void qqLogout();

    // Offers an incoming URL to the right library: true when it took it.
    bool openURL(const std::string& url);

    // WeChat's answers (authorization and pay).
    void onResp(const platform::OutsideSdk::WechatResp& resp);
    // QQ's.
    void tencentDidLogin() override;
    void tencentDidNotLogin(bool cancelled) override;
    void tencentDidNotNetWork() override;
    void getUserInfoResponse(const nlohmann::json& jsonResponse) override;
    // Weibo's.
    void didReceiveWeiboRequest(const std::string& description) override;
    void didReceiveWeiboResponse(const platform::OutsideSdk::WeiboResponse& response) override;

    static constexpr int32_t kQQCancelled = 106;
    static constexpr int32_t kQQFailed = 107;
    // Given up by a log-out or another login meanwhile: the block takes down
    // what its screen showed for the login and says nothing.
    static constexpr int32_t kAbandoned = 108;

private:
    enum class Kind { None, Wechat, QQ, Weibo };

    VMTheThirdLogin();
    // Makes this start the pending one, an attempt of its own.
    void start(Kind kind, Callback callBack);
    // Runs step as the pending login's when one of that kind is pending; one
    // that a log-out or another login has ended is pending no more, and its
    // block hears kAbandoned.
    template <class Step>
    void whilePending(Kind kind, Step step);
    // Hands the outcome to the block; the login is over then.
    void finish(int32_t result, const std::string& message);
    // The server login of a QQ or Weibo token, the indicator up meanwhile.
    void serverLogin(const std::string& token, const std::string& openId, const std::string& keyId,
                     const std::string& type);

    Callback callBack;
    bool m_started = false;  // some login began in this run: URLs go to the libraries
    Kind m_pending = Kind::None;
    platform::LoginAttempt m_attempt;  // of the pending login
    std::string m_wechatState;  // the nonce of the pending WeChat request, until its answer
    // The server's answers to its logins. The client serves every login in
    // turn (the attempts keep to their own sessions), so it outlives them.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
