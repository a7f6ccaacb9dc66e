/*
 * Carries one outside login at a time from the vendor's authorization to the server's answer. A
 * start records the block, the vendor and a login attempt; the vendor's answer then arrives
 * through openURL or a delegate call and passes whilePending before it may act. WeChat's code goes
 * to the server directly, while QQ and Weibo tokens go through serverLogin. Outcomes end in
 * finish, and m_pending decides whether one still counts.
 */
#include "user_center/login/VMTheThirdLogin.h"

#include "foundation/VMUitily.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ProgressHUD.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

#include <openssl/rand.h>

#include <array>
#include <cstdio>

namespace {

// The server logins' sender: lives as long as the client.
NSObjectXX& requests()
{
    static NSObjectXX sender;
    return sender;
}

std::string qqAppId() { return VMUitily::defaultUitily().settingText("qqAppId"); }
std::string weiboAppKey() { return VMUitily::defaultUitily().settingText("weiboAppKey"); }

// A fresh request state for each WeChat authorization, so an answer to an
// older or a forged request is not taken for this one.
std::string nonce()
{
    // 16 random bytes become 32 hex digits, with a leading zero kept (0x0a gives "0a"). A failed
    // draw gives an empty text, and onResp takes no login answer while the stored state is empty.
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return {};
    std::string text;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        text += hex;
    }
    return text;
}

// rfind from position 0 tests the start alone and does not search the rest of the text.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

} // namespace

// The language runs a local static's initialization once even when threads arrive together, which
// the calls from any thread rely on.
VMTheThirdLogin& VMTheThirdLogin::defaultClient()
{
    static VMTheThirdLogin* client = new VMTheThirdLogin(); // lives until exit: the QQ library holds it
    return *client;
}

VMTheThirdLogin::VMTheThirdLogin() { platform::OutsideSdk::shared().qqInitOAuth(qqAppId(), this); }

// Overwrites the vendor of an earlier start: if QQ is started while WeChat is pending, a late
// WeChat answer fails the kind test in whilePending.
void VMTheThirdLogin::start(Kind kind, Callback block)
{
    callBack = std::move(block);
    m_started = true;
    m_pending = kind;
    m_attempt = platform::LoginAttempt::begin();
}

// The kind test comes first, so a stray answer from another vendor cannot end the pending login.
// When the attempt refuses the step, the step's work is replaced by finish with kAbandoned.
template <class Step>
void VMTheThirdLogin::whilePending(Kind kind, Step step)
{
    if (m_pending != kind)
        return;
    if (!m_attempt.run(step)) {
        VLOG_INFO("outside login abandoned: its answer is dropped");
        finish(kAbandoned, std::string());
    }
}

void VMTheThirdLogin::finish(int32_t result, const std::string& message)
{
    if (m_pending == Kind::None)
        return;
    // Cleared before the block runs: the block may start another login, whose pending state must
    // not be wiped afterwards.
    m_pending = Kind::None;
    m_wechatState.clear();
    // Runs a copy, because a login started from inside the block overwrites callBack while the
    // block is still executing.
    if (auto block = callBack)
        block(result, message);
}

void VMTheThirdLogin::wechatLogin(Callback block)
{
    const std::string state = nonce();
    platform::OutsideSdk::shared().wechatSendAuthReq("snsapi_userinfo", state);
    start(Kind::Wechat, std::move(block));
    // The same text went out with the request; onResp compares the answer's state with it.
    m_wechatState = state;
}

void VMTheThirdLogin::qqLogin(Callback block)
{
    // Recorded before the library is called, so a delegate call made during qqAuthorize already
    // finds QQ pending.
    start(Kind::QQ, std::move(block));
    platform::OutsideSdk::shared().qqAuthorize(qqAppId(), "get_user_info,get_simple_userinfo,add_t");
}

void VMTheThirdLogin::velmweiboLogin(Callback block)
{
    start(Kind::Weibo, std::move(block));
    // The path is appended as it stands, so apiHost must end with a slash.
    platform::OutsideSdk::shared().weiboSdkAuthorize(ServerURL::apiHost() + "userinfo/loginthr/login.html", "all");
}

void VMTheThirdLogin::qqLogout() { platform::OutsideSdk::shared().logoutQQ(); }

// Takes nothing until a first login has started in this run, and m_started stays set after that
// login ends. A "wx" URL must also contain "auth"; whatever starts with neither "wx" nor "tencent"
// is offered to Weibo.
bool VMTheThirdLogin::openURL(const std::string& url)
{
    if (!m_started)
        return false;
    auto& sdk = platform::OutsideSdk::shared();
    if (startsWith(url, "wx")) {
        if (url.find("auth") == std::string::npos)
            return false;
        return sdk.wechatHandleOpenURL(url, [this](const platform::OutsideSdk::WechatResp& resp) { onResp(resp); });
    }
    if (startsWith(url, "tencent"))
        return sdk.qqHandleOpenURL(url);
    return sdk.weiboHandleOpenURL(url, *this);
}

void VMTheThirdLogin::onResp(const platform::OutsideSdk::WechatResp& resp)
{
    using Kind = platform::OutsideSdk::WechatResp::Kind;
    // Pay answers belong to no login, so they are relayed before the state check. The code travels
    // as text, -2 as "-2".
    if (resp.kind == Kind::Pay) {
        platform::NotificationCenter::defaultCenter().post("weixinResponse", {},
                                                           nlohmann::json{{"errCode", std::to_string(resp.errCode)}});
        return;
    }
    // Only the answer to the pending request counts, and only once.
    if (m_wechatState.empty() || resp.state != m_wechatState)
        return;
    // Qualified because the local alias Kind hides the class's own.
    whilePending(VMTheThirdLogin::Kind::Wechat, [&] {
        switch (resp.errCode) {
        case -4:
            return finish(0, "用户拒绝授权");
        case -2:
            return finish(0, "用户取消");
        case 0:
            // Spent before the exchange, so a repeated answer cannot send the code twice. The
            // login itself stays pending until the server answers, and that code reaches the block
            // unchanged, unlike in serverLogin.
            m_wechatState.clear();
            requests().getWechatTokenWithCode(resp.code, m_scope.bind([this](int64_t code, const std::string& message) {
                finish(static_cast<int32_t>(code), message);
            }));
            return;
        default:
            return;
        }
    });
}

// The first of two QQ steps: the server login waits for getUserInfoResponse.
void VMTheThirdLogin::tencentDidLogin()
{
    whilePending(Kind::QQ, [] { platform::OutsideSdk::shared().qqGetUserInfo(); });
}

void VMTheThirdLogin::tencentDidNotLogin(bool cancelled)
{
    whilePending(Kind::QQ, [&] {
        if (cancelled)
            finish(kQQCancelled, "QQ登陆取消了");
        else
            finish(kQQFailed, "QQ登陆失败了");
    });
}

void VMTheThirdLogin::tencentDidNotNetWork()
{
    whilePending(Kind::QQ, [&] { finish(-1, NSObjectXX::kNetworkFailureText); });
}

// Past the log the response is not read. Its arrival is the signal, and the token and id come from
// the library's session.
void VMTheThirdLogin::getUserInfoResponse(const nlohmann::json& jsonResponse)
{
    VLOG_INFO("QQ user info: %s", jsonResponse.dump().c_str());
    whilePending(Kind::QQ, [&] {
        auto& sdk = platform::OutsideSdk::shared();
        const std::string openId = sdk.qqOpenId();
        serverLogin(sdk.qqAccessToken(), openId, qqAppId(), "QQ");
    });
}

void VMTheThirdLogin::didReceiveWeiboRequest(const std::string& description)
{
    VLOG_INFO("#########%s", description.c_str());
}

void VMTheThirdLogin::didReceiveWeiboResponse(const platform::OutsideSdk::WeiboResponse& response)
{
    if (response.isShare || response.statusCode != 0)
        return;
    whilePending(Kind::Weibo,
                 [&] { serverLogin(response.accessToken, response.userID, weiboAppKey(), "WEIBO"); });
}

// Server codes are folded to two results: 1 stays 1, and another code, say 5, becomes -1 with the
// server's message. The id is passed twice, as the openId and as the last argument.
void VMTheThirdLogin::serverLogin(const std::string& token, const std::string& openId, const std::string& keyId,
                                  const std::string& type)
{
    ui::ProgressHUD::shared().showWithStatus("", ui::ProgressHUD::kMaskClear);
    requests().loginWithThirdToken(
        token, openId, keyId, type, openId,
        m_scope.bind([this](int64_t code, const std::string& message) { finish(code == 1 ? 1 : -1, message); }),
        [] { ui::ProgressHUD::shared().dismiss(); });
}
