// The login kinds, the saved login and log-out of NSObjectXX.
#include "web_api/NSObjectXX.h"
#include "web_api/ReplyReading.h"
#include "web_api/VMPromotionManager.h"

#include "web_api/ServerURL.h"
#include "web_api/VMAppShellLink.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQDigest.h"
#include "platform/NotificationCenter.h"
#include "foundation/WQSystem.h"
#include "model/VMCurrentUserItem.h"
#include "model/XXUserCacheManager.h"
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/CredentialStore.h"
#include "platform/DiskWriter.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/LoginAttempt.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/UserSession.h"

#include <algorithm>

using ReplyReading::member;
using VMNSNULLCategory::boolValue;
using VMNSNULLCategory::longLongValue;
using VMNSNULLCategory::stringValue;

namespace {

// The user of a login reply ("data"/"info"), or null when there is none.
const nlohmann::json* loginUser(const nlohmann::json& reply)
{
    const auto& info = member(member(reply, "data"), "info");
    return info.is_object() ? &info : nullptr;
}

std::optional<std::string> sealed(const std::string& text)
{
    return VMUitily::defaultUitily().getRSApass(text);
}

std::optional<std::string> infoText(const char* key)
{
    const auto& value = member(platform::Bundle::main().infoDictionary(), key);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

// The keys the maker-account and outside-account logins add one by one.
void addDeviceKeys(nlohmann::json& form)
{
    form["p_id"] = VMUitily::defaultUitily().velmoraProductID();
    if (auto qid = infoText("QID"))
        form["qid"] = *qid;
    form["phone_version"] = NSObjectXX::systemVersion();
    form["equipment"] = NSObjectXX::deviceVersion();
}

void answer(const XXCodeCallback& callback, int64_t code, const std::string& message)
{
    if (callback)
        callback(code, message);
}

// A login belongs to the model, not to the screen that asked for it: its
// requests, the saved login and the followed ids after it go through this
// sender, kept for the process, and finish when that screen is gone. Only the
// screen's block is dropped then.
NSObjectXX& modelSender()
{
    static auto* sender = new NSObjectXX;
    return *sender;
}

// The logins' steps past the transports that outlive sessions: each runs
// only while the attempt it was bound in runs, as its work.
platform::CallbackScope& attemptSteps()
{
    static platform::CallbackScope steps;
    return steps;
}

} // namespace

XXCodeCallback NSObjectXX::screenBlock(XXCodeCallback callback) const
{
    return m_scope.bind(std::move(callback));
}

std::filesystem::path NSObjectXX::loginInfoPath()
{
    return platform::AppHome::documents() / "userInfo.xx";
}

platform::LoginAttempt NSObjectXX::loginWithPhone(const std::string& phone, const std::string& password,
                                                 XXCodeCallback callback)
{
    callback = screenBlock(std::move(callback));
    return platform::LoginAttempt::begin([&] {
        auto form = pairList({{phone, "mobile"}, {sealed(password), "pwd"}, {std::string("ios"), "phoneway"}});
        form["p_id"] = VMUitily::defaultUitily().velmoraProductID();
        addBaseKey(form);
        modelSender().m_http.POSTDictionary(
            ServerURL::apiHost() + "userinfo/loginphone/login.html", form, 1, false,
            NSObjectHTTP::block([phone, password, callback](const HTTPOperation&, nlohmann::json& reply) {
                ReplyReading::debugDump("################loginWithPhone", reply);
                if (modelSender().dealLoginResult(reply, callback))
                    saveLoginInfo(phone, password, "PHONE");
            }),
            NSObjectHTTP::block([callback](const HTTPOperation&, const std::optional<NSErrorHTTP>& error) {
                VLOG_INFO("登陆失败 %s", error ? error->localizedDescription.c_str() : "");
                answer(callback, -1, kNetworkFailureText);
            }));
    });
}

platform::LoginAttempt NSObjectXX::loginWithMora(int64_t account, const std::string& password, XXCodeCallback callback)
{
    callback = screenBlock(std::move(callback));
    return platform::LoginAttempt::begin([&] {
        // A step of the attempt: it lives by the attempt's session.
        modelSender().getServerTime(platform::UserSession::bound([account, password,
                                                                  callback](bool ok, const nlohmann::json& time) {
            const std::string timeText = stringValue(time);
            // Without the service's clock the password cannot be sealed: the
            // login is not sent, and the user is told it failed.
            if (!ok || timeText.empty())
                return answer(callback, -1, kNetworkFailureText);
            const std::string accountText = std::to_string(account);
            auto form = pairList({{accountText, "user_id"},
                                  {sealed(timeText + password), "pwd"},
                                  {IdentifierAddition::uniqueGlobalDeviceIdentifier(), "reg_mac"}});
            addDeviceKeys(form);
            // The login starts a session: the transport never sends it twice.
            modelSender().m_http.GETChangingState(
                ServerURL::apiHost() + "userinfo/loginmora/login.html", form, 1,
                NSObjectHTTP::block([accountText, password, callback](const HTTPOperation&, nlohmann::json& reply) {
                    if (modelSender().dealLoginResult(reply, callback))
                        saveLoginInfo(accountText, password, "MORA");
                }),
                NSObjectHTTP::block([callback](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
                    answer(callback, -1, kNetworkFailureText);
                }));
        }));
    });
}

platform::LoginAttempt NSObjectXX::loginWithThirdToken(const std::string& token, const std::string& openid,
                                                       const std::string& keyid, const std::string& loginType,
                                                       const std::optional<std::string>& unionid,
                                                       XXCodeCallback callback, std::function<void()> over)
{
    callback = screenBlock(std::move(callback));
    auto ended = [over](const XXCodeCallback& callback, int64_t code, const std::string& message) {
        if (over)
            over();
        answer(callback, code, message);
    };
    // Its answers come whatever happened to the attempt meanwhile, so that
    // over runs however it ends; what the login does with them is the
    // attempt's step, which runs only while the attempt does.
    static NSObjectHTTP* const outsideLogins = [] {
        auto* http = new NSObjectHTTP;  // kept for the process, as the model's sender
        http->setAnswersOutliveSession(true);
        return http;
    }();
    return platform::LoginAttempt::begin([&] {
        auto form = pairList({{token, "thrtokey"},
                              {WQSystem::appVersion(), "version"},
                              {std::string("ios"), "phonetype"},
                              {loginType, "logintype"},
                              {openid, "open_id"},
                              {IdentifierAddition::uniqueGlobalDeviceIdentifier(), "reg_mac"},
                              {keyid, "keyid"},
                              {unionid, "unionid"}});
        addBaseKey(form);
        addDeviceKeys(form);
        auto loggedIn = attemptSteps().bind(
            [token, openid, loginType, callback, ended](nlohmann::json& reply, bool& ran) {
                ran = true;
                ReplyReading::debugDump("################loginWithThirdToken", reply);
                // Heard before dealLoginResult returns, inside this step.
                const auto told = platform::sessionFree([&ended, &callback](int64_t code, const std::string& message) {
                    ended(callback, code, message);
                });
                if (modelSender().dealLoginResult(reply, told))
                    saveLoginInfo(token, openid, loginType);
            });
        auto failed = attemptSteps().bind([callback, ended](bool& ran) {
            ran = true;
            ended(callback, -1, kNetworkFailureText);
        });
        outsideLogins->POSTDictionary(
            ServerURL::apiHost() + "userinfo/loginthr/login.html", form, 1, false,
            NSObjectHTTP::block([loggedIn, over](const HTTPOperation&, nlohmann::json& reply) {
                bool ran = false;
                loggedIn(reply, ran);
                if (!ran && over)
                    over();
            }),
            NSObjectHTTP::block([failed, over](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
                bool ran = false;
                failed(ran);
                if (!ran && over)
                    over();
            }));
    });
}

platform::LoginAttempt NSObjectXX::getWechatTokenWithCode(const std::string& code, XXCodeCallback callback)
{
    const std::string appId = VMUitily::defaultUitily().velmoraWXAppIdKey();
    // Each value escaped: the code comes from outside and must not add
    // pairs of its own to the query.
    auto request = platform::HttpRequest::get(ServerURL::wechatHost() + "sns/oauth2/access_token",
                                              {
                                                  {"appid", appId},
                                                  {"secret", VMUitily::defaultUitily().velmoraWXappSecretKey()},
                                                  {"code", code},
                                                  {"grant_type", "authorization_code"},
                                              });
    auto shell = VMAppShellLink::shared();
    if (shell)
        shell->showProgress();
    auto dismiss = [] {
        if (auto shell = VMAppShellLink::shared())
            shell->dismissProgress();
    };
    callback = screenBlock(std::move(callback));
    // Answered whatever happened to the attempt, so that a given-up one
    // still takes its indicator down; the rest is the attempt's step.
    return platform::LoginAttempt::begin([&] {
        auto exchanged = attemptSteps().bind([appId, callback, dismiss](platform::HttpResponse& response, bool& ran) {
            ran = true;
            if (response.error || response.body.empty()) {
                dismiss();
                return answer(callback, -1, kNetworkFailureText);
            }
            std::string text(response.text());
            std::erase_if(text, [](char c) { return c == '\\' || c == '\n' || c == '\t' || c == '\r'; });
            auto dict = NSObjectHTTP::parseReply(text);
            if (dict.is_discarded())
                dict = nlohmann::json();
            NSObjectHTTP::removeNullIdWithId(dict);
            ReplyReading::debugDump("##########dict", dict);
            const std::string token = stringValue(member(dict, "access_token"));
            if (token.empty()) {
                dismiss();
                return answer(callback, 0, "获取用户token失败");
            }
            const auto& unionid = member(dict, "unionid");
            // A step of this attempt: the server login goes on with it.
            modelSender().loginWithThirdToken(token, stringValue(member(dict, "openid")), appId, "WECHAT",
                                              unionid.is_null() ? std::nullopt
                                                                : std::optional(stringValue(unionid)),
                                              callback, dismiss);
        });
        platform::HttpClient::shared().send(
            std::move(request), platform::sessionFree([exchanged, dismiss](platform::HttpResponse& response) {
                bool ran = false;
                exchanged(response, ran);
                if (!ran)
                    dismiss();
            }));
    });
}

void NSObjectXX::loginWithUserName(const std::string& userName, const std::string& password, XXCodeCallback callback)
{
    nlohmann::json form = {{"userName", userName}, {"userPwd", WQDigest::md5Digest(password)}};
    addBaseKey(form);
    m_http.POSTDictionary(
        ServerURL::apiHost() + "user/login", form, 1, false,
        NSObjectHTTP::block([callback](const HTTPOperation&, nlohmann::json& reply) {
            if (boolValue(member(reply, "success")))
                answer(callback, 1, "");
            else
                answer(callback, 0, stringValue(member(reply, "errMsg")));
        }),
        NSObjectHTTP::block([callback](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            answer(callback, 0, kNetworkFailureText);
        }));
}

bool NSObjectXX::dealLoginResult(const nlohmann::json& reply, const XXCodeCallback& callback)
{
    const int64_t code = longLongValue(member(reply, "code"));
    if (code != 1 || !loginUser(reply)) {
        // A "success" without a user is no login: nothing is saved.
        answer(callback, code == 1 ? 0 : code, stringValue(member(reply, "msg")));
        return false;
    }
    // Handed to the disk writer, which logs a failed write: the answer is
    // on the main thread, and the restore at launch reads it from there.
    if (auto bytes = platform::PropertyList::serialize(reply, platform::PropertyList::Format::Xml))
        platform::DiskWriter::shared().write(loginInfoPath(), std::move(*bytes), 0600);
    else
        VLOG_WARN("the saved login could not be written; the previous one stays");
    parseLoginInfo(reply);
    answer(callback, 1, "");
    return true;
}

bool NSObjectXX::readLoginInfo(VMCurrentUserItem& user, const nlohmann::json& reply)
{
    const nlohmann::json* info = loginUser(reply);
    if (!info)
        return false;
    readUser(user, *info, false);
    user.userName = std::to_string(user.ID);
    user.isGuest = false;
    user.mobile = stringValue(member(*info, "mobile"));
    user.zorpToken = stringValue(member(member(reply, "data"), "token"));
    return true;
}

void NSObjectXX::parseLoginInfo(const nlohmann::json& reply)
{
    const nlohmann::json* info = loginUser(reply);
    if (!info)
        return;
    auto& core = VMWebClientManager::defaultWebClient();
    auto user = core.currentUserItem();
    if (!user || user->ID != longLongValue(member(*info, "user_id"))) {
        user = std::make_shared<VMCurrentUserItem>();
        core.setCurrentUserItem(user);
    }
    readLoginInfo(*user, reply);
    platform::LoginAttempt::loggedIn();
    // The service's list replaces the saved one when it comes; until then the
    // saved ids stand, so a restored launch shows its follows at once.
    modelSender().getFollowList(user->ID, {});
    XXUserCacheManager::instance().updateFocusListFromLocal();
    if (!user->bAuth)
        user->bAuth = platform::UserDefaults::standard().boolForKey("MOBILE_PHONE_" + std::to_string(user->ID));
    ReportLogin();
    // The purchase manager sends the receipts it kept for this user.
    platform::NotificationCenter::defaultCenter().post("XXUserLoggedIn");
}

void NSObjectXX::saveLoginInfo(const std::string& account, const std::string& password, const std::string& type)
{
    auto& credentials = platform::CredentialStore::standard();
    if (!credentials.set("UDID", account) || !credentials.set("Password", password))
        VLOG_WARN("the login's credentials could not be stored");
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("logintype", type);
    // Never in the settings, also not from an older version.
    defaults.removeObjectForKey("UDID");
    defaults.removeObjectForKey("Password");
    defaults.synchronize();
    if (auto user = VMWebClientManager::defaultWebClient().currentUserItem())
        user->setPassword(password);
}

void NSObjectXX::loginWithSaveUser()
{
    auto saved = platform::PropertyList::readFile(loginInfoPath());
    if (!saved || !loginUser(*saved))
        return;
    platform::LoginAttempt::begin([&] { parseLoginInfo(*saved); });
}

void NSObjectXX::logout()
{
    // First: what the user's session asked for is his; the reports below go
    // out for him but belong to no screen of his.
    platform::UserSession::end();
    statisticsWithType(2);
    // The room time of a new account goes out with the log-out, while the
    // user is still known; a failed report waits for the next one.
    VMPromotionManager::defaultManager().sendPromotion(false);
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.stringForKey("logintype") == "QQ") {
        if (auto shell = VMAppShellLink::shared())
            shell->qqLogout();
    }
    defaults.removeObjectForKey("UDID");
    defaults.removeObjectForKey("Password");
    defaults.removeObjectForKey("logintype");
    auto& credentials = platform::CredentialStore::standard();
    credentials.remove("UDID");
    credentials.remove("Password");
    if (auto user = VMWebClientManager::defaultWebClient().currentUserItem()) {
        user->ID = 0;
        user->setPassword({});
    }
    // In its turn behind a saved login still on its way.
    platform::DiskWriter::shared().remove(loginInfoPath());
    defaults.synchronize();
}

void NSObjectXX::getServerTime(XXSuccessCallback callback)
{
    auto reply = [callback](bool ok, const nlohmann::json& data) {
        if (callback)
            callback(ok, data);
    };
    m_http.POST(
        ServerURL::apiHost() + "userinfo/loginauto/time.html", nullptr, 0, false,
        NSObjectHTTP::block([reply](const HTTPOperation&, nlohmann::json& answer) {
            const auto& data = member(answer, "data");
            if (longLongValue(member(answer, "code")) == 1 && data.is_object() && data.contains("time"))
                reply(true, data["time"]);
            else
                reply(false, nullptr);
        }),
        NSObjectHTTP::block(
            [reply](const HTTPOperation&, const std::optional<NSErrorHTTP>&) { reply(false, nullptr); }));
}
