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
                          NSObjectHTTP::block([callback](const HTTPOperation& operation, nlohmann::json& reply) {
                              // Anything but an integer code said once is no verdict: the
                              // receipt stays and goes again, as after a lost reply.
                              const auto code = ReplyReading::moneyCode(operation, reply);
                              VLOG_INFO("################verifyAppInPurchase code=%s",
                                        code ? std::to_string(*code).c_str() : "(not an integer)");
                              if (!callback)
                                  return;
                              if (code)
                                  callback(*code, msg(reply));
                              else
                                  callback(-1, kNetworkFailureText);
                          }),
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
        NSObjectHTTP::block([callback, asked, userId](const HTTPOperation& operation, nlohmann::json& reply) {
            const auto verdict = ReplyReading::moneyCode(operation, reply);
            if (!verdict) {
                // A balance from a garbled reply is no balance: the stored one stays.
                VLOG_INFO("balance reply not stored: no clear code");
                if (callback)
                    callback(-1, kNetworkFailureText);
                return;
            }
            const int64_t code = *verdict;
            // A success is only as clear as its balance.
            const auto balance = code == 1 ? ReplyReading::strictInteger(member(reply, "data", "price")) : std::nullopt;
            if (code == 1 && !balance) {
                VLOG_INFO("balance reply not stored: no clear balance");
                if (callback)
                    callback(-1, kNetworkFailureText);
                return;
            }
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
                user->setUserBalance(*balance);
            if (callback)
                callback(code, msg(reply));
        }),
        ReplyReading::codeFailure(callback));
}

// The withdrawal family stores its values one by one and needs the logged-in
// user's id and token: without them it answers the link text and sends nothing.
namespace {

struct Withdrawal {
    const char* name;
    const char* path;
    // An application or a confirmation: its reply is read as a money verdict,
    // and one that is not clear is reported as a failure that could not be
    // confirmed, never as a success.
    bool movesMoney = false;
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

// A withdrawal that moves money and failed after the server answered with a
// success status reached the server, which may have made it: a reply that
// could not be read, or read as a log-out only through a repeated code, is
// unconfirmed, as an unclear verdict is, so the user looks at the record
// before applying again. A plain log-out refused it.
bool answeredUnclearly(const HTTPOperation& operation)
{
    if (!operation || !operation->response.succeeded())
        return false;
    const std::string_view text = operation->response.text();
    return ReplyReading::moneyCode(operation, NSObjectHTTP::parseReply(text)) != -100;
}

// No verdict, yet the request reached the server, which may have acted on
// it: the server failed on its own (5xx), or the connection failed after the
// request went out (a time-out, a reset). A request no connection took
// (refused, an unknown host, none made in time) surely did nothing, and one
// the server turned down as a request (4xx) was not made.
bool mayHaveBeenMade(const HTTPOperation& operation)
{
    if (!operation)
        return false;
    const auto& response = operation->response;
    if (response.error)
        return response.requestSent && response.error.code != platform::HttpErrorCode::Cancelled;
    return response.status >= 500 && response.status <= 599;
}

HTTPFailureBlock withdrawalFailure(bool movesMoney, XXSuccessCallback callback)
{
    return NSObjectHTTP::block([movesMoney, callback = std::move(callback)](const HTTPOperation& operation,
                                                        const std::optional<NSErrorHTTP>&) {
        if (!callback)
            return;
        if (movesMoney && answeredUnclearly(operation)) {
            VLOG_INFO("withdrawal reply unreadable, reported as unconfirmed");
            callback(false, NSObjectXX::kUnconfirmedWithdrawalText);
            return;
        }
        if (movesMoney && mayHaveBeenMade(operation)) {
            VLOG_INFO("withdrawal reached the server without a verdict, reported as unconfirmed");
            callback(false, NSObjectXX::kUnconfirmedWithdrawalText);
            return;
        }
        callback(false, NSObjectXX::kLinkFailureText);
    });
}

// The answer hears the reply's code and the reply.
using WithdrawalAnswer = std::function<void(int64_t code, const nlohmann::json& reply)>;

void sendWithdrawal(NSObjectHTTP& http, const Withdrawal& call, nlohmann::json form, WithdrawalAnswer answer,
                    XXSuccessCallback callback)
{
    NSObjectXX::addBaseKey(form);
    http.POSTDictionary(
        ServerURL::apiHost() + call.path, form, 1, false,
        NSObjectHTTP::block([name = call.name, movesMoney = call.movesMoney, answer = std::move(answer),
         callback](const HTTPOperation& operation, nlohmann::json& reply) {
            logWithdrawalReply(name, reply);
            if (!movesMoney) {
                answer(ReplyReading::code(reply), reply);
                return;
            }
            const auto code = ReplyReading::moneyCode(operation, reply);
            if (code) {
                answer(*code, reply);
                return;
            }
            VLOG_INFO("%s: no clear code, reported as unconfirmed", name);
            if (callback)
                callback(false, NSObjectXX::kUnconfirmedWithdrawalText);
        }),
        // A copy: the success block above holds the callback too.
        withdrawalFailure(call.movesMoney, callback));
}

WithdrawalAnswer infoAnswer(XXSuccessCallback callback)
{
    return [callback = std::move(callback)](int64_t code, const nlohmann::json& reply) {
        if (!callback)
            return;
        if (code == 1)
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
    auto answer = [callback](int64_t code, const nlohmann::json& reply) {
        if (!callback)
            return;
        if (code == -300 || code == -320 || code == -340)
            callback(false, kIncompleteAccountText);
        else if (code == 1)
            callback(true, infoOrNone(reply));
        else
            callback(false, msg(reply));
    };
    sendWithdrawal(m_http, {"liveZovuGetMoneywithPrice", "paycenter/withdrawcash/commit.html", true}, std::move(form),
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
    auto answer = [callback](int64_t code, const nlohmann::json& reply) {
        if (!callback)
            return;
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
    sendWithdrawal(m_http, {"liveZovuGetMoneyCommit", "paycenter/withdrawcom/success.html", true}, std::move(form),
                   infoAnswer(callback), callback);
}

void NSObjectXX::getExchangeAccount(XXCodeCallback callback)
{
    auto form = pairList({{loggedInIdString(), "user_id"}, {loggedInToken(), "token"}});
    addBaseKey(form);
    m_http.POSTDictionary(
        ServerURL::apiHost() + "paycenter/withdrawcash/remain.html", form, 1, false,
        NSObjectHTTP::block([callback](const HTTPOperation& operation, nlohmann::json& reply) {
            if (!callback)
                return;
            const auto code = ReplyReading::moneyCode(operation, reply);
            // The amount, like the code, is a JSON number or no answer.
            const auto& amount = member(reply, "data");
            if (!code || (*code == 1 && !amount.is_number()))
                callback(-1, kNetworkFailureText);
            else if (*code == 1)
                callback(1, VMNSNULLCategory::stringValue(amount));
            else
                callback(*code, msg(reply));
        }),
        ReplyReading::codeFailure(callback));
}
