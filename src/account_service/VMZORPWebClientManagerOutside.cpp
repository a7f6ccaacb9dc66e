// The account client's logins with outside accounts through the passport
// service: the outside library (or WeChat's token endpoint) gives an identity
// and a token, a signed passport request turns them into an account-server
// name and password, and the kernel login of type 1 follows.
#include "account_service/VMZORPWebClientManager.h"
#include "web_api/NSObjectHTTP.h"

#include "account_service/AccountSettings.h"
#include "account_service/VMParseWeiBoAmountItem.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQString.h"
#include "platform/CredentialStore.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "web_api/ReplyReading.h"

#include <cstdlib>

using ReplyReading::member;
using VMNSNULLCategory::stringValue;

namespace {

// Carries a login from an outside identity to the account server in two steps, each with its own
// answer. The logInWith methods and submitVelmweiboLogin return an error code at once, or send the
// passport request and return kLoginSent. The get...Result methods take up the web answer, and
// passportAnswer or getWeiboInfoResult starts the kernel login with the name and password found in
// it. Failures along this path are reported through loginWithType. Weibo's OAuth login also keeps
// a session in m_weiboSession, which has to be set before storeAuthData can save it.
std::string enc(std::string_view text)
{
    return WQString::URLEncodedString(text);
}

// The digest runs over the plain values, a, b and salt joined in that order without a separator,
// while the URLs carry the same values encoded; encoding them before signing would change the
// digest. The salt depends on the service: saltA for QQ and WeChat, saltB for Weibo's OAuth token,
// Facebook and Twitter, uploadSalt for a Weibo name and password.
std::string sign(const std::string& a, const std::string& b, const std::string& salt)
{
    return VMStringCategory::MD5(a + b + salt);
}

// Status 0 counts as no network. Callers test this before they touch the login type or begin an
// attempt, so a login refused here leaves the one before it as it was.
bool offline()
{
    return VMUitily::defaultUitily().examineNetWorkStatus() == 0;
}

} // namespace

// --- QQ --------------------------------------------------------------------------------------

void VMZORPWebClientManager::qqLogin()
{
    // Nothing is known on return: the outcome arrives at tencentDidLogin or tencentDidNotLogin.
    platform::OutsideSdk::shared().qqAuthorize(account_settings::qqAppId(), "get_simple_userinfo");
}

void VMZORPWebClientManager::tencentDidLogin(const std::string& openId, const std::string& accessToken)
{
    // 101 (kLoginSent) is not reported, because the passport answer is still to come. Without a
    // network the code is 1001 and no answer will follow, so the screen has to hear of it here.
    const int32_t code = logInWithQQOpenID(openId, accessToken);
    if (code != kLoginSent)
        loginWithType(code, 0, std::nullopt);
}

void VMZORPWebClientManager::tencentDidNotLogin(bool cancelled)
{
    loginWithType(cancelled ? kQQCancelled : kQQFailed, 0, std::nullopt);
}

int32_t VMZORPWebClientManager::logInWithQQOpenID(const std::string& openId, const std::string& accessToken)
{
    if (offline())
        return kNoNetwork;
    // The same 1 that passportAnswer later hands to loginWithUserName.
    setUserLoginType(1);
    // An attempt from its passport request on: a later login or a log-out
    // abandons it there already.
    platform::LoginAttempt::begin([&] {
        // The open id is appended directly to the configured address, so that setting must already
        // hold the query up to and including the id's parameter name and equals sign.
        sendThroughCore(endpoints().qq + enc(openId) + "&access_token=" + enc(accessToken) +
                            "&sign=" + sign(openId, accessToken, account_settings::saltA()) +
                            "&keyid=" + enc(account_settings::qqAppId()) + "&pid=160",
                        std::nullopt);
    });
    return kLoginSent;
}

// --- WeChat ----------------------------------------------------------------------------------

void VMZORPWebClientManager::wechatLogin(const std::string& code)
{
    auto& uitily = VMUitily::defaultUitily();
    const std::string url = account_settings::text("VMWechatOpenHost", "https://api.weixin.qq.com") +
                            "/sns/oauth2/access_token?appid=" +
                            enc(uitily.velmoraWXAppIdKey()) + "&secret=" + enc(uitily.velmoraWXappSecretKey()) +
                            "&code=" + enc(code) + "&grant_type=authorization_code";
    // Logged out, or in as someone else, while WeChat answered: the login
    // was given up and its account is asked nothing.
    // The exchange begins the attempt; its passport request goes on with it.
    platform::LoginAttempt::begin([&] {
        // The reply can come after the user has moved on, so the callback is bound to the session
        // begun here. It reaches the client through defaultWebClient and captures nothing itself.
        VMWebClientManager::defaultWebClient().APIBlockHander(
            url, std::nullopt, m_scope.bind([](std::optional<std::string> text) {
                if (!text)
                    return;
                const auto reply = NSObjectHTTP::parseReply(*text);
                if (!reply.is_object())
                    return;
                defaultWebClient().logInWithWeChatOpenID(stringValue(member(reply, "openid")),
                                                         stringValue(member(reply, "access_token")));
            }));
    });
}

int32_t VMZORPWebClientManager::logInWithWeChatOpenID(const std::string& openId, const std::string& accessToken)
{
    if (offline())
        return kNoNetwork;
    setUserLoginType(1);
    // An attempt from its passport request on: a later login or a log-out
    // abandons it there already.
    platform::LoginAttempt::begin([&] {
        // Sent as a form, so the values go in plain; the logins that build a URL have to encode
        // theirs.
        sendThroughCore(endpoints().wechat,
                        std::vector<std::pair<std::string, std::string>>{
                            {"openid", openId},
                            {"access_token", accessToken},
                            {"sign", sign(openId, accessToken, account_settings::saltA())},
                            {"pid", "160"}});
    });
    return kLoginSent;
}

// --- Weibo -----------------------------------------------------------------------------------

void VMZORPWebClientManager::velmweiboLogin()
{
    // Drops the session and saved body of an earlier Weibo account before the library asks for a
    // new one.
    velmweiboLogOut();
    platform::OutsideSdk::shared().weiboOAuthLogIn();
}

void VMZORPWebClientManager::velmweiboLogOut()
{
    // The library is logged out only when a session is held, but the saved body goes in either
    // case. The stored auth data is not touched here; velmweiboDidLogOut removes it.
    if (m_weiboSession) {
        platform::OutsideSdk::shared().weiboOAuthLogOut();
        m_weiboSession.reset();
    }
    platform::UserDefaults::standard().removeObjectForKey("SavedAccessHTTPBody");
}

void VMZORPWebClientManager::velmweiboDidLogIn(const std::string& userId, const std::string& accessToken,
                                               double expirationDate, const std::string& refreshToken)
{
    // Must come before storeAuthData, which writes nothing without a session. The session is kept
    // and stored even when the passport request could not be sent, for example offline with code
    // 1001.
    m_weiboSession = WeiboSession{userId, accessToken, refreshToken, expirationDate};
    const int32_t code = submitVelmweiboLogin(userId, accessToken);
    if (code != kLoginSent)
        loginWithType(code, 0, std::nullopt);
    storeAuthData();
}

void VMZORPWebClientManager::velmweiboDidLogOut() { removeAuthData(); }
void VMZORPWebClientManager::velmweiboLogInDidCancel() { loginWithType(kWeiboCancelled, 0, std::nullopt); }
void VMZORPWebClientManager::velmweiboLogInDidFail() { loginWithType(kWeiboFailed, 0, std::nullopt); }

void VMZORPWebClientManager::velmweiboAccessTokenInvalidOrExpired()
{
    // The stored tokens go first, so whatever reacts to the failure report no longer finds them.
    removeAuthData();
    loginWithType(kWeiboFailed, 0, std::nullopt);
}

void VMZORPWebClientManager::storeAuthData()
{
    // Without a session, what was stored earlier stays as it is.
    if (!m_weiboSession)
        return;
    auto& defaults = platform::UserDefaults::standard();
    // The tokens are secrets: the credential store keeps them, the defaults
    // only what says whose and until when.
    defaults.set("VelmWeiboAuthData", nlohmann::json{{"ExpirationDateKey", m_weiboSession->expirationDate},
                                                     {"UserIDKey", m_weiboSession->userId}});
    auto& store = platform::CredentialStore::standard();
    store.set("VelmWeiboAuthData.AccessTokenKey", m_weiboSession->accessToken);
    store.set("VelmWeiboAuthData.refresh_token", m_weiboSession->refreshToken);
    defaults.synchronize();
}

// Has to remove each key storeAuthData writes, in both stores; a key added there needs its removal
// here. It clears the stored copies only, while m_weiboSession is reset by velmweiboLogOut.
void VMZORPWebClientManager::removeAuthData()
{
    platform::UserDefaults::standard().removeObjectForKey("VelmWeiboAuthData");
    auto& store = platform::CredentialStore::standard();
    store.remove("VelmWeiboAuthData.AccessTokenKey");
    store.remove("VelmWeiboAuthData.refresh_token");
}

int32_t VMZORPWebClientManager::submitVelmweiboLogin(const std::string& uid, const std::string& accessToken)
{
    if (offline())
        return kNoNetwork;
    setUserLoginType(1);
    // An attempt from its passport request on: a later login or a log-out
    // abandons it there already.
    platform::LoginAttempt::begin([&] {
        sendThroughCore(endpoints().weiboToken + "?velm_uid=" + enc(uid) + "&velm_token=" + enc(accessToken) +
                            "&chk=" + sign(uid, accessToken, account_settings::saltB()),
                        std::nullopt);
    });
    return kLoginSent;
}

int32_t VMZORPWebClientManager::logInWithWeiboUserName(const std::string& userName, const std::string& password)
{
    if (offline())
        return kNoNetwork;
    setUserLoginType(1);
    // Kept once the network check has passed, so an offline try leaves the previous name and
    // password in place.
    currentWeiboUserName = userName;
    currentWeiboPassword = password;
    // An attempt from its passport request on: a later login or a log-out
    // abandons it there already.
    platform::LoginAttempt::begin([&] {
        sendThroughCore(endpoints().weiboAccount + "?username=" + enc(userName) + "&password=" + enc(password) +
                            "&chk=" + sign(userName, password, account_settings::uploadSalt()),
                        std::nullopt);
    });
    return kLoginSent;
}

// --- Facebook and Twitter ----------------------------------------------------------------------

int32_t VMZORPWebClientManager::logInWithFaceBookOpenID(const std::string& uid, const std::string& accessToken)
{
    if (offline())
        return kNoNetwork;
    setUserLoginType(1);
    // An attempt from its passport request on: a later login or a log-out
    // abandons it there already.
    platform::LoginAttempt::begin([&] {
        sendThroughCore(endpoints().facebook + "?fb_uid=" + enc(uid) + "&fb_token=" + enc(accessToken) +
                            "&chk=" + sign(uid, accessToken, account_settings::saltB()),
                        std::nullopt);
    });
    return kLoginSent;
}

int32_t VMZORPWebClientManager::logInWithTwitterAccessToken(const std::string& token, const std::string& tokenSecret,
                                                           const std::string& verifier)
{
    if (offline())
        return kNoNetwork;
    // The token must hold exactly one dash, since the part before it is signed. "123-abc" gives
    // dash = 3 and signs "123" followed by the whole token; "123" and "1-2-3" both return 105
    // before any state changes.
    const size_t dash = token.find('-');
    if (dash == std::string::npos || token.find('-', dash + 1) != std::string::npos)
        return kWeiboFailed;
    setUserLoginType(1);
    // An attempt from its passport request on: a later login or a log-out
    // abandons it there already.
    platform::LoginAttempt::begin([&] {
        sendThroughCore(endpoints().twitter + "?token=" + enc(token) + "&secret=" + enc(tokenSecret) +
                            "&chk=" + sign(token.substr(0, dash), token, account_settings::saltB()) +
                            "&verifier=" + enc(verifier),
                        std::nullopt);
    });
    return kLoginSent;
}

// Shares its key with loadAccessToken and velmweiboLogOut, which deletes the entry; the three must
// change together.
void VMZORPWebClientManager::storeAccessToken(const std::string& body)
{
    platform::UserDefaults::standard().set("SavedAccessHTTPBody", body);
}

std::string VMZORPWebClientManager::loadAccessToken() const
{
    return platform::UserDefaults::standard().stringForKey("SavedAccessHTTPBody");
}

// --- Passport answers ----------------------------------------------------------------------------

void VMZORPWebClientManager::passportAnswer(const std::optional<std::string>& text, int32_t startCode, bool qq)
{
    // The start code survives only when no text came at all; any answer replaces it below.
    int32_t code = startCode;
    int64_t userId = 0;
    std::optional<std::string> reason;
    if (text) {
        auto reply = NSObjectHTTP::parseReply(*text);
        // Anything that is not an object, such as an array or unparsable text, is read as an
        // object without members.
        if (!reply.is_object())
            reply = nlohmann::json::object();
        const std::string result = stringValue(member(reply, "result"));
        // QQ's answer is refused only by "fail", the others are accepted only by "succ". A result
        // of "ok" would therefore go on to the kernel login for QQ and count as a failure for the
        // rest.
        const bool success = qq ? result != "fail" : result == "succ";
        if (success) {
            // Read before the login so that a login refused at once can still be reported with its
            // account.
            userId = ReplyReading::integer(member(reply, "user_id"));
            code = loginWithUserName(stringValue(member(reply, "user_id")),
                                     stringValue(member(reply, "user_pwd")), 1);
        } else {
            code = static_cast<int32_t>(ReplyReading::code(reply));
            reason = stringValue(member(reply, "reason"));
            userId = 0;
        }
    }
    // With 101 the kernel login is on its way and brings its own result, so nothing is reported
    // yet. A Weibo request without an answer arrives here as 105, user id 0 and no reason. QQ
    // failures carry id 0 in every case.
    if (code != kLoginSent)
        loginWithType(code, qq ? 0 : userId, reason);
}

// Weibo, WeChat, Facebook and Twitter share 105 as their code for a missing answer.
void VMZORPWebClientManager::getWeiboSSOInfoResult(const std::optional<std::string>& text)
{
    passportAnswer(text, kWeiboFailed, false);
}

void VMZORPWebClientManager::getweChatSSOInfoResult(const std::optional<std::string>& text)
{
    passportAnswer(text, kWeiboFailed, false);
}

void VMZORPWebClientManager::getFBSSOInfoResult(const std::optional<std::string>& text)
{
    passportAnswer(text, kWeiboFailed, false);
}

void VMZORPWebClientManager::getTTLoginInfoResult(const std::optional<std::string>& text)
{
    passportAnswer(text, kWeiboFailed, false);
}

void VMZORPWebClientManager::getQQLoginInfoResult(const std::optional<std::string>& text)
{
    // The flag selects QQ's looser success test and keeps the user id out of its failure reports.
    passportAnswer(text, kQQFailed, true);
}

void VMZORPWebClientManager::getWeiboInfoResult(const std::optional<std::vector<uint8_t>>& body)
{
    // This answer is read by its own parser from raw bytes, not as a JSON reply. A missing body is
    // parsed as empty text, and a name or password not found is passed on as an empty string.
    VMParseWeiBoAmountItem item(body ? std::string(body->begin(), body->end()) : std::string());
    item.parse();
    const int32_t code = loginWithUserName(item.userName.value_or(""), item.password.value_or(""), 1);
    // Unlike passportAnswer, this hands on the code whatever it is, 101 included.
    loginWithType(code, 0, std::nullopt);
}
