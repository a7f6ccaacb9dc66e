// Payment and withdrawal calls: receipt verification, the day total, the
// balance, and the anchor's withdrawal family.
#include "web_api/NSObjectXX.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Log.h"
#include "platform/Percent.h"
#include "platform/UserDefaults.h"

using ReplyReading::member;
using ReplyReading::msg;

namespace {

constexpr const char* kIncompleteAccountText = "请完善提现所需账户";

// "data" / "info" when it is an object, else null.
nlohmann::json infoOrNone(const nlohmann::json& reply)
{
    const auto& info = member(reply, "data", "info");
    return info.is_object() ? info : nlohmann::json();
}

// The withdrawal replies carry account numbers and ID cards: only the code
// and the message reach the log.
void logWithdrawalReply(const char* call, const nlohmann::json& reply)
{
    VLOG_INFO("%s code=%lld msg=%s", call, static_cast<long long>(ReplyReading::code(reply)), msg(reply).c_str());
}

} // namespace

void NSObjectXX::verifyAppInPurchase(int64_t userId, const std::string& orderId, const std::string& receipt,
                                     int64_t hallId, XXCodeCallback callback)
{
    auto form = pairList({{std::to_string(userId), "user_id"},
                          {std::string("160"), "clientid"},
                          {std::string("apple"), "paytype"},
                          {loggedInToken(), "token"},
                          {orderId, "transaction_id"},
                          {receipt, "receipt"}});
    form["clientid"] = 160;
    if (hallId != 0)
        form["hall_id"] = hallId;
    addBaseKey(form);
    m_http.POSTDictionary(ServerURL::apiHost() + "paycenter/applepay.html", form, 1, false,
                          [callback](const HTTPOperation&, nlohmann::json& reply) {
                              // Anything but an integer code is no verdict: the receipt
                              // stays and goes again, as after a lost reply.
                              const auto code = ReplyReading::strictCode(reply);
                              VLOG_INFO("################verifyAppInPurchase code=%s",
                                        code ? std::to_string(*code).c_str() : "(not an integer)");
                              if (!callback)
                                  return;
                              if (code)
                                  callback(*code, msg(reply));
                              else
                                  callback(-1, kNetworkFailureText);
                          },
                          ReplyReading::codeFailure(callback));
}

void NSObjectXX::getAppInPurchaseDayTotal(XXCodeCallback callback)
{
    // Every value escaped: a token or device id never changes the query.
    const auto escape = [](const std::string& value) { return platform::percentEscape(value); };
    const std::string url = ServerURL::apiHost() + "paycenter/applepay/getpay.html?user_id="
                            + escape(loggedInIdString().value_or("0")) + "&token="
                            + escape(loggedInToken().value_or("")) + "&reg_mac="
                            + escape(IdentifierAddition::uniqueGlobalDeviceIdentifier());
    m_http.GET(url, nullptr, 1, false, ReplyReading::codeReply(callback), ReplyReading::codeFailure(callback));
}

std::string NSObjectXX::balanceLoginType(const std::string& kind)
{
    if (kind == "QQ")
        return "1";
    if (kind == "WECHAT")
        return "2";
    if (kind == "WEIBO")
        return "3";
    if (kind == "MORA")
        return "4";
    return "5";
}

void NSObjectXX::getTotalAccount(XXCodeCallback callback)
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    const int64_t userId = user ? user->ID : 0;
    auto form = pairList({{loggedInIdString(), "user_id"}, {loggedInToken(), "token"}});
    addBaseKey(form);
    form["logintype"] = balanceLoginType(platform::UserDefaults::standard().stringForKey("logintype"));
    std::weak_ptr<VMCurrentUserItem> asked = user;
    m_http.POSTDictionary(
        ServerURL::apiHost() + "userinfo/getuserinfo/virtual.html", form, 1, false,
        [callback, asked, userId](const HTTPOperation&, nlohmann::json& reply) {
            const int64_t code = ReplyReading::code(reply);
            auto user = asked.lock();
            // The balance of someone who is no longer logged in is no one's:
            // it is not stored, and the caller hears a failure. A refusal
            // (a forced log-out among them) is passed on as it stands.
            if (code == 1
                && (!user || user != VMWebClientManager::defaultWebClient().currentUserItem() || user->ID != userId)) {
                VLOG_INFO("balance reply not stored: the user it was asked for is no longer logged in");
                if (callback)
                    callback(-1, kNetworkFailureText);
                return;
            }
            if (code == 1)
                user->setUserBalance(ReplyReading::integer(member(reply, "data", "price")));
            if (callback)
                callback(code, msg(reply));
        },
        ReplyReading::codeFailure(callback));
}

// The withdrawal family stores its values one by one and needs the logged-in
// user's id and token: without them it answers the link text and sends nothing.
namespace {

struct Withdrawal {
    const char* name;
    const char* path;
};

bool withdrawalForm(nlohmann::json& form, const XXSuccessCallback& callback)
{
    auto id = NSObjectXX::loggedInIdString();
    auto token = NSObjectXX::loggedInToken();
    if (!id || !token || *id == "0") {
        if (callback)
            callback(false, NSObjectXX::kLinkFailureText);
        return false;
    }
    form = nlohmann::json::object();
    form["user_id"] = *id;
    form["token"] = *token;
    return true;
}

void sendWithdrawal(NSObjectHTTP& http, const Withdrawal& call, nlohmann::json form,
                           std::function<void(const nlohmann::json& reply)> answer, XXSuccessCallback callback)
{
    NSObjectXX::addBaseKey(form);
    http.POSTDictionary(
        ServerURL::apiHost() + call.path, form, 1, false,
        [name = call.name, answer = std::move(answer)](const HTTPOperation&, nlohmann::json& reply) {
            logWithdrawalReply(name, reply);
            answer(reply);
        },
        ReplyReading::successFailure(std::move(callback), NSObjectXX::kLinkFailureText));
}

std::function<void(const nlohmann::json&)> infoAnswer(XXSuccessCallback callback)
{
    return [callback = std::move(callback)](const nlohmann::json& reply) {
        if (!callback)
            return;
        if (ReplyReading::code(reply) == 1)
            callback(true, infoOrNone(reply));
        else
            callback(false, msg(reply));
    };
}

} // namespace

void NSObjectXX::liveZovuGetMoneyCallback(XXSuccessCallback callback)
{
    nlohmann::json form;
    if (withdrawalForm(form, callback))
        sendWithdrawal(m_http, {"liveZovuGetMoneyCallback", "paycenter/withdrawcash/index.html"}, std::move(form),
                       infoAnswer(callback), callback);
}

void NSObjectXX::liveZovuGetMoneywithPrice(const std::string& amount, XXSuccessCallback callback)
{
    nlohmann::json form;
    if (!withdrawalForm(form, callback))
        return;
    form["money"] = amount;
    auto answer = [callback](const nlohmann::json& reply) {
        if (!callback)
            return;
        const int64_t code = ReplyReading::code(reply);
        if (code == -300 || code == -320 || code == -340)
            callback(false, kIncompleteAccountText);
        else if (code == 1)
            callback(true, infoOrNone(reply));
        else
            callback(false, msg(reply));
    };
    sendWithdrawal(m_http, {"liveZovuGetMoneywithPrice", "paycenter/withdrawcash/commit.html"}, std::move(form),
                   std::move(answer), callback);
}

void NSObjectXX::liveZovuGetMoneyUserAcountInfoCallback(XXSuccessCallback callback)
{
    nlohmann::json form;
    if (withdrawalForm(form, callback))
        sendWithdrawal(m_http, {"liveZovuGetMoneyUserAcountInfoCallback", "paycenter/withdrawuser/index.html"},
                       std::move(form), infoAnswer(callback), callback);
}

void NSObjectXX::liveZovuGetMoneySetUserAcount(const nlohmann::json& account, XXSuccessCallback callback)
{
    nlohmann::json form;
    if (!withdrawalForm(form, callback))
        return;
    for (const char* key : {"user_name", "user_mobile", "alipay_num", "idcard", "vcode"})
        form[key] = VMNSNULLCategory::stringValue(member(account, key));
    sendWithdrawal(m_http, {"liveZovuGetMoneySetUserAcount", "paycenter/withdrawuser/commit.html"}, std::move(form),
                   infoAnswer(callback), callback);
}

void NSObjectXX::liveZovuGetMoneyRecordListCallback(XXSuccessCallback callback)
{
    nlohmann::json form;
    if (!withdrawalForm(form, callback))
        return;
    auto answer = [callback](const nlohmann::json& reply) {
        if (!callback)
            return;
        const int64_t code = ReplyReading::code(reply);
        if (code == 1)
            callback(true, member(reply, "data", "info"));
        else if (code == -300)
            callback(true, nlohmann::json());
        else
            callback(false, msg(reply));
    };
    sendWithdrawal(m_http, {"liveZovuGetMoneyRecordListCallback", "paycenter/withdrawlog/log.html"}, std::move(form),
                   std::move(answer), callback);
}

void NSObjectXX::liveZovuGetMoneyCommit(const nlohmann::json& commit, XXSuccessCallback callback)
{
    nlohmann::json form;
    if (!withdrawalForm(form, callback))
        return;
    for (const char* key : {"inputMoney", "myMoney", "vcode"})
        form[key] = VMNSNULLCategory::stringValue(member(commit, key));
    form["p_id"] = 160;
    sendWithdrawal(m_http, {"liveZovuGetMoneyCommit", "paycenter/withdrawcom/success.html"}, std::move(form),
                   infoAnswer(callback), callback);
}

void NSObjectXX::getExchangeAccount(XXCodeCallback callback)
{
    auto form = pairList({{loggedInIdString(), "user_id"}, {loggedInToken(), "token"}});
    addBaseKey(form);
    m_http.POSTDictionary(
        ServerURL::apiHost() + "paycenter/withdrawcash/remain.html", form, 1, false,
        [callback](const HTTPOperation&, nlohmann::json& reply) {
            if (!callback)
                return;
            if (ReplyReading::code(reply) == 1)
                callback(1, VMNSNULLCategory::stringValue(member(reply, "data")));
            else
                callback(ReplyReading::code(reply), msg(reply));
        },
        ReplyReading::codeFailure(callback));
}
