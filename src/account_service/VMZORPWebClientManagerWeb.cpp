// The account client's requests to the older platform's account web services
// and the routing of their replies.
#include "account_service/VMZORPWebClientManager.h"
#include "web_api/NSObjectHTTP.h"

#include "account_service/AccountSettings.h"
#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMFormRequest.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQString.h"
#include "model/VMCurrentUserItem.h"
#include "platform/HttpClient.h"
#include "platform/Image.h"
#include "platform/ImageDecoder.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "web_api/ReplyReading.h"

#include <any>
#include <cstdlib>

using ReplyReading::member;
using VMNSNULLCategory::stringValue;

namespace {

// Whether the session that asked a request still runs: its bound flag says.
bool stillAsked(const std::function<void(bool&)>& asker)
{
    // The flag starts false and the bound closure is what sets it. If the session has ended the
    // closure does nothing, and the flag stays false.
    bool asked = false;
    asker(asked);
    return asked;
}

std::string enc(std::string_view text)
{
    return WQString::URLEncodedString(text);
}

std::string md5(const std::string& text)
{
    return VMStringCategory::MD5(text);
}

bool contains(const std::string& name, const std::string& part)
{
    // find() reports an empty part as present in any name, so it is ruled out first. QRLoginUrl is
    // such an empty part until a QR-code login has been submitted.
    return !part.empty() && name.find(part) != std::string::npos;
}

// scheme://host[:port] of a URL, lower-cased scheme and host.
std::string origin(const std::string& url)
{
    // Text without "://" has no origin and gives an empty string, which submitQRLogin refuses.
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    // The search starts behind the three characters of "://", or its slashes would count as the
    // start of the path. A port or user part stays in the result, so it takes part in comparisons.
    // With no path, the whole text is taken.
    const size_t end = url.find_first_of("/?#", scheme + 3);
    std::string text = url.substr(0, end);
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Folds missing text and text that is not JSON into nullopt. A reply that is the JSON value null
// still counts as a value, so callers check for the object or array they need.
std::optional<nlohmann::json> parse(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    auto value = NSObjectHTTP::parseReply(*text);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

} // namespace

// Built afresh on each call from the configured hosts. The addresses serve twice: requests are
// sent to them, and receiveData and receiveErro recognise a reply by finding them in its name. A
// change here therefore alters both.
VMZORPWebClientManager::Endpoints VMZORPWebClientManager::endpoints()
{
    const std::string passport = account_settings::passportHost();
    const std::string pay = account_settings::payHost();
    const std::string loginHost = account_settings::loginHost();
    const std::string clientHost = account_settings::clientHost();
    Endpoints e;
    e.recharge = pay + "/phonepay.php";
    e.changePassword = loginHost + "/api/chkpwd.php";
    e.feedback = clientHost + "/mora/response.api.php";
    e.purchaseRecord = pay + "/wireRegList.php";
    // Ends in "?" so the caller appends parameters directly. registerV2 has none, and its caller
    // adds the "?" itself.
    e.registerV3 = passport + "/ios_reg_v3.php?";
    e.registerV2 = passport + "/ios_reg_2.php";
    e.registerNew = passport + "/ios_reg_New.php";
    e.phoneCode = passport + "/ios_mobile_code.php?";
    e.pushToken = clientHost + "/sendkpoint/www/interface/token.api.php";
    e.upload = clientHost + "/FlashImageCropper/upload.php";
    e.weiboAccount = passport + "/weibo/clientsso.php";
    e.weiboToken = passport + "/weibo/IosApi.php";
    e.facebook = passport + "/facebook/faceb_reg.php";
    e.wechat = passport + "/wechatApp/mInterface.php";
    e.twitter = passport + "/twitter/twitter_reg.php";
    e.qq = passport + "/qqApp/mInterface.php?openid=";
    return e;
}

// Single way out for requests that go through the shared web client. It notes which session asked,
// then picks the call by what is present: cookie, form fields, or just the URL. The reply returns
// through receiveData or receiveErro.
void VMZORPWebClientManager::sendThroughCore(const std::string& url,
                                             const std::optional<std::vector<std::pair<std::string, std::string>>>& form,
                                             const std::string& cookie)
{
    auto& web = VMWebClientManager::defaultWebClient();
    // A request the core never sent (offline) leaves its asker behind; the
    // ones gone by now are forgotten here.
    std::erase_if(m_webAsked, [](const auto& asked) { return !stillAsked(asked.second); });
    // Recorded before sending, so the entry exists when the reply looks for it. The key is the
    // full URL with its query; asking the same URL again replaces the earlier entry.
    m_webAsked[url] = m_scope.bind([](bool& asked) { asked = true; });
    web.setHttpDelegate(weak_from_this());
    // No form and an empty form differ: an empty one still goes out through API with fields.
    std::optional<platform::HttpFields> fields;
    if (form)
        fields = platform::HttpFields(form->begin(), form->end());
    // The cookie is looked at first because it can come with a form or without one, and the fields
    // are passed along in both cases.
    if (!cookie.empty())
        web.APIHttpCookie(url, fields, cookie, weak_from_this());
    else if (fields)
        web.API(url, fields, weak_from_this());
    else
        // Query values are escaped already; the URL goes as it stands.
        web.NEWAPI(url, std::nullopt, weak_from_this());
}

// --- Routing -----------------------------------------------------------------------------------

bool VMZORPWebClientManager::heardInItsSession(const std::string& name)
{
    // Replies are named after their URL. A failed one may have "Error" appended, so on a miss
    // those five letters are cut off and the lookup is repeated.
    auto asked = m_webAsked.find(name);
    if (asked == m_webAsked.end() && name.size() > 5 && name.ends_with("Error"))
        asked = m_webAsked.find(name.substr(0, name.size() - 5));
    // Not sent by this client: routed here as the core's default receiver.
    if (asked == m_webAsked.end())
        return true;
    // The entry is taken out before it is asked, so one request accounts for one reply. False
    // tells the caller to drop the reply because its session is over.
    const auto asker = std::move(asked->second);
    m_webAsked.erase(asked);
    return stillAsked(asker);
}

// An outside login has two stages, the web request to the passport host and then the kernel login;
// being in either one counts as on its way.
bool VMZORPWebClientManager::outsideLoginOnItsWay() const
{
    // The kernel login of an outside account runs until its answer or its
    // time-out takes the timer down.
    if (m_userLoginType == 1 && timer != 0 && !isLogin)
        return true;
    const Endpoints e = endpoints();
    // Compared by prefix, since the recorded URLs carry query values behind the endpoint. Requests
    // left over from an ended session do not count.
    for (const auto& [url, asker] : m_webAsked)
        for (const std::string* passport : {&e.qq, &e.wechat, &e.weiboToken, &e.weiboAccount, &e.facebook, &e.twitter})
            if (url.starts_with(*passport) && stillAsked(asker))
                return true;
    return false;
}

// Hands a successful reply to the handler for its endpoint. Recharge and password replies must
// match the address exactly, as those are posted without a query; the others need only contain it.
// The first match wins.
void VMZORPWebClientManager::receiveData(const platform::Notification& notif)
{
    if (!heardInItsSession(notif.name))
        return;
    // Makes sure the dereference at the end of the chain has a value; contains() turns the empty
    // one down.
    if (!QRLoginUrl)
        QRLoginUrl = std::string();
    std::shared_ptr<VMFormRequest> request;
    // The pointer form of any_cast yields null on another type instead of throwing. The request
    // then stays null and the reply is read as empty bytes.
    if (const auto* held = std::any_cast<std::shared_ptr<VMFormRequest>>(&notif.object))
        request = *held;
    std::vector<uint8_t> bytes;
    if (request)
        bytes = request->responseData;
    // The view points into bytes, which therefore has to stay unchanged while the view is in use.
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const std::optional<std::string> text = VMWebClientManager::replyText(raw, true);
    const std::string& name = notif.name;
    const Endpoints e = endpoints();

    if (name == e.recharge)
        OnRecharge(text);
    else if (name == e.changePassword)
        OnChangePassword(text);
    else if (contains(name, e.feedback))
        feedBackResult(text, true);
    else if (contains(name, e.purchaseRecord))
        OnGetPurchaseList(text);
    else if (contains(name, e.registerV3) || contains(name, e.registerV2) || contains(name, e.registerNew))
        registerResult(text);
    else if (contains(name, e.weiboAccount))
        getWeiboInfoResult(bytes);
    else if (contains(name, e.weiboToken))
        getWeiboSSOInfoResult(text);
    else if (contains(name, e.facebook))
        getFBSSOInfoResult(text);
    else if (contains(name, e.wechat))
        getweChatSSOInfoResult(text);
    else if (contains(name, e.twitter))
        getTTLoginInfoResult(text);
    else if (contains(name, e.qq))
        getQQLoginInfoResult(text);
    else if (contains(name, *QRLoginUrl))
        OnSubmitQRLoginResult(text);
    // Released last, after the handler has run; the handlers work on the copied bytes and text,
    // not on the request.
    if (request)
        VMWebClientManager::defaultWebClient().removeRequest(request);
}

// Counterpart of receiveData for failed requests. Names can carry the "Error" ending here, so the
// endpoints are searched for within the name and not compared for equality.
void VMZORPWebClientManager::receiveErro(const platform::Notification& notif)
{
    if (!heardInItsSession(notif.name))
        return;
    if (!QRLoginUrl)
        QRLoginUrl = std::string();
    const std::string& name = notif.name;
    const Endpoints e = endpoints();
    std::string errorText;
    if (const auto* error = std::any_cast<VMFormRequestError>(&notif.object))
        errorText = error->localizedDescription;

    // "-2" takes the same path as a server answer: the handler reads it as a number and the
    // delegate gets -2. Handlers that expect JSON are given nullopt instead.
    if (contains(name, e.changePassword))
        OnChangePassword(std::string("-2"));
    else if (contains(name, e.recharge))
        OnRecharge(std::string("-2"));
    else if (contains(name, e.weiboAccount))
        loginWithType(kEmptyOutsideCredentials, 0, std::nullopt);
    else if (contains(name, e.weiboToken))
        getWeiboSSOInfoResult(std::nullopt);
    else if (contains(name, e.facebook))
        getFBSSOInfoResult(std::nullopt);
    else if (contains(name, e.wechat))
        getweChatSSOInfoResult(std::nullopt);
    else if (contains(name, e.twitter))
        getTTLoginInfoResult(std::nullopt);
    else if (contains(name, e.qq))
        getQQLoginInfoResult(std::nullopt);
    else if (contains(name, *QRLoginUrl))
        toDelegate([&](VMZORPWebClientDelegate& d) { d.OnSubmitQRLoginResult(errorText); });
    else if (contains(name, e.feedback))
        feedBackResult(std::nullopt, false);
    else if (contains(name, e.purchaseRecord))
        OnGetPurchaseList(std::nullopt);
}

// --- Registration --------------------------------------------------------------------------------

int32_t VMZORPWebClientManager::userRegisterWithName(const std::string& account, const std::string& password,
                                                     const std::string& nickName, const std::string& vcode,
                                                     const std::string& phonenumber)
{
    // The codes returned here cover only what is known before sending. kSent means the request was
    // handed on; the outcome comes later through registerResult.
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return kNoNetwork;
    if (VMCheckIllegalManager::checkIllegalManager().checkIllegalWordWithString(nickName))
        return kIllegalWord;
    // The values are escaped here because a request without form and cookie sends its URL as it
    // stands. An unescaped "&" in a nickname would otherwise start a new parameter.
    sendThroughCore(endpoints().registerV3 + "account=" + enc(account) + "&nick_nm=" + enc(nickName) +
                        "&password=" + enc(password) + "&pid=160&vcode=" + enc(vcode) + "&mobile=" + enc(phonenumber),
                    std::nullopt);
    return kSent;
}

int32_t VMZORPWebClientManager::userRegisterWithName(const std::string& account, const std::string& password,
                                                     const std::string& nickName, const std::string& vcode,
                                                     const std::string& httpCookie, const std::string& phonenumber)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return kNoNetwork;
    if (VMCheckIllegalManager::checkIllegalManager().checkIllegalWordWithString(nickName))
        return kIllegalWord;
    // The core escapes what may not stand in a URL; the values go unescaped here.
    sendThroughCore(endpoints().registerV2 + "?account=" + account + "&nick_nm=" + nickName + "&password=" + password +
                        "&pid=160&vcode=" + vcode + "&type=vcode&source=ios&mobile=" + phonenumber,
                    std::nullopt, httpCookie);
    return kSent;
}

// The three overloads differ only in their number of string arguments: four, five or six. One
// argument more or less compiles and quietly picks another endpoint.
int32_t VMZORPWebClientManager::userRegisterWithName(const std::string& account, const std::string& password,
                                                     const std::string& vcode, const std::string& httpCookie)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return kNoNetwork;
    // The digest covers password, key and account in this order with "|" between them. The service
    // can only confirm it if order and separators stay the same.
    const std::string m = md5(password + "|" + account_settings::registrationKey() + "|" + account);
    sendThroughCore(endpoints().registerNew,
                    std::vector<std::pair<std::string, std::string>>{{"account", account},
                                                                     {"password", password},
                                                                     {"pid", "160"},
                                                                     {"vcode", vcode},
                                                                     {"m", m},
                                                                     {"source", "ios"}},
                    httpCookie);
    return kSent;
}

void VMZORPWebClientManager::registerResult(const std::optional<std::string>& text)
{
    // Without a delegate nobody would receive the result, so the reply is not even parsed.
    auto d = delegate();
    if (!d)
        return;
    VLOG_DEBUG("registerResult:%s", text.value_or("(null)").c_str());
    // Missing or unreadable text becomes an empty object, so the delegate is still called. A
    // readable reply that is not an object, such as an array, is dropped.
    const auto reply = parse(text).value_or(nlohmann::json::object());
    if (!reply.is_object())
        return;
    d->OnRegisterResult(ReplyReading::code(reply), stringValue(member(reply, "message")));
}

// Goes straight to the HTTP client rather than through sendThroughCore. Its answer therefore has
// no entry in m_webAsked and reaches registerPhoneResult directly, not by way of receiveData.
void VMZORPWebClientManager::userRegisterPhone(const std::string& phone)
{
    auto request = platform::HttpRequest::get(endpoints().phoneCode + "mobile=" + enc(phone) + "&step=x000x001");
    request.timeout = std::chrono::milliseconds(3000);
    // Its answer is its session's: bound in it, it is dropped once that has ended.
    platform::HttpClient::shared().send(std::move(request),
                                        platform::UserSession::bound([](platform::HttpResponse& response) {
                                            if (response.error)
                                                return;
                                            defaultWebClient().registerPhoneResult(std::string(response.text()));
                                        }));
}

void VMZORPWebClientManager::registerPhoneResult(const std::optional<std::string>& text)
{
    auto d = delegate();
    if (!d)
        return;
    // Read by the same rules as in registerResult.
    const auto reply = parse(text).value_or(nlohmann::json::object());
    if (!reply.is_object())
        return;
    d->OnRegisterPhoneResult(ReplyReading::code(reply), stringValue(member(reply, "message")));
}

// --- Password, recharge, feedback -----------------------------------------------------------------

void VMZORPWebClientManager::changePassword(const std::string& newPassword, const std::string& oldPassword)
{
    // The current user supplies the id and the host IP, so without one, or without a network, the
    // call ends with no request and no delegate call.
    const auto me = user();
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0 || !me)
        return;
    // Kept on the user's item before sending, since the reply is only a number. OnChangePassword
    // calls changePasswordSuc on the item once the code is 2.
    me->nnewPassword = newPassword;
    const std::string id = std::to_string(me->ID);
    // The digest joins id, old password, host IP and key without separators, in that order. The
    // "user", "pw" and "ip" fields must carry the same values that went into it.
    sendThroughCore(endpoints().changePassword,
                    std::vector<std::pair<std::string, std::string>>{
                        {"user", id},
                        {"pw", oldPassword},
                        {"npw", newPassword},
                        {"entry", "velmora"},
                        {"m", md5(id + oldPassword + me->hostIP + account_settings::passwordKey())},
                        {"umd", "1"},
                        {"pcp", "1"},
                        {"ip", me->hostIP}});
}

void VMZORPWebClientManager::OnChangePassword(const std::optional<std::string>& text)
{
    // Missing or non-numeric text reads as 0, and a failed request arrives as "-2". Only 2 changes
    // the profile, but the delegate gets whatever code came.
    const int32_t code = std::atoi(text.value_or("").c_str());
    if (code == 2) {
        if (auto me = user())
            me->changePasswordSuc();
        if (m_roomLink)
            m_roomLink->setUserInfo();
    }
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnChangePassword(code); });
}

void VMZORPWebClientManager::rechargeCardNum(const std::string& cardNum, const std::string& cardPassword,
                                             const std::string& amount)
{
    const auto me = user();
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0 || !me)
        return;
    // "u" is a tenth of the amount in whole numbers, with the remainder cut off: "100" gives 10
    // and "105" gives 10 too. The amount itself goes unchanged in "paymoney".
    sendThroughCore(endpoints().recharge,
                    std::vector<std::pair<std::string, std::string>>{
                        {"userid", std::to_string(me->ID)},
                        {"u", std::to_string(std::atoi(amount.c_str()) / 10)},
                        {"paymoney", amount},
                        {"paytype", "card"},
                        {"cardnum", cardNum},
                        {"cardpwd", cardPassword}});
}

void VMZORPWebClientManager::OnRecharge(const std::optional<std::string>& text)
{
    // Read as in OnChangePassword: no number gives 0, and a failed request gives -2.
    const int32_t code = std::atoi(text.value_or("").c_str());
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnRecharge(code); });
}

bool VMZORPWebClientManager::sendFeedBackContent(const std::string& content)
{
    // The mark is added here and not in sendReportContent, so reports sent directly go without it.
    return sendReportContent(content + " [来自Linux]");
}

bool VMZORPWebClientManager::sendReportContent(const std::string& content)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return false;
    const auto me = user();
    // Feedback needs no login: without a current user the uid is "0". The content is escaped
    // because it is free text inside a URL.
    sendThroughCore(endpoints().feedback + "?uid=" + enc(me ? std::to_string(me->ID) : "0") + "&content=" +
                        enc(content) + "&ver=" + enc(VMWebClientManager::defaultWebClient().currentVersion + ".0") +
                        "&ac=response",
                    std::nullopt);
    return true;
}

void VMZORPWebClientManager::feedBackResult(const std::optional<std::string>& text, bool isSuc)
{
    // Stays false unless the request succeeded, the reply is a JSON object and its "type" is 1.
    bool result = false;
    if (isSuc) {
        if (const auto reply = parse(text); reply && reply->is_object())
            result = ReplyReading::integer(member(*reply, "type")) == 1;
    }
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnFeedBackResult(result); });
}

// --- Purchase record ------------------------------------------------------------------------------

bool VMZORPWebClientManager::getPurchaseRecordList(bool fromStart)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return false;
    const auto me = user();
    if (!me)
        return false;
    // Starting over empties the list and both position values, so the request goes out with blank
    // "month" and "pay_time". Otherwise the values on the user's item are sent and the list is
    // added to.
    if (fromStart) {
        me->rechargeListMonth.clear();
        me->rechargePay_time.clear();
        me->purchaseList.clear();
    }
    const std::string id = std::to_string(me->ID);
    // The signature joins id, key and name without separators. The name in it and the one in
    // "username" must be the same text.
    sendThroughCore(endpoints().purchaseRecord,
                    std::vector<std::pair<std::string, std::string>>{
                        {"username", me->name()},
                        {"userid", id},
                        {"sign", md5(id + account_settings::recordKey() + me->name())},
                        {"pid", "160"},
                        {"month", me->rechargeListMonth},
                        {"pay_time", me->rechargePay_time}});
    return true;
}

void VMZORPWebClientManager::OnGetPurchaseList(const std::optional<std::string>& text)
{
    // Tells the delegate whether the record has been read to its end. Fewer than 10 entries, or a
    // reply that is not an array, means yes; 10 entries mean there may be more. A failed request
    // without text leaves it false.
    bool complete = false;
    if (const auto list = parse(text); list && list->is_array()) {
        if (!list->empty()) {
            if (auto me = user()) {
                me->addPurchaseValueWithList(*list);
                // Saves the whole list gathered so far, not just the entries of this reply.
                VMUitily::defaultUitily().recodeListAtDocuments(nlohmann::json(me->purchaseList),
                                                                "account_rechargeList");
            }
        }
        complete = list->size() < 10;
    } else if (text) {
        complete = true;
    }
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnGetPurchaseList(complete); });
}

// --- QR-code login and push token -------------------------------------------------------------------

int32_t VMZORPWebClientManager::submitQRLogin(const std::string& url)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return kNoNetwork;
    // The user's id and password go only to the platform's own login host.
    if (origin(url).empty() || origin(url) != origin(account_settings::loginHost())) {
        VLOG_WARN("QR-code login to a foreign host refused");
        // A refused address is answered through the delegate with null, and the caller gets kSent
        // as for a request that went out.
        toDelegate([](VMZORPWebClientDelegate& d) { d.OnSubmitQRLoginResult(nullptr); });
        return kSent;
    }
    const auto me = user();
    // Values are appended with "&", so the scanned address must already contain a query. The
    // finished URL is kept in QRLoginUrl because receiveData and receiveErro recognise the reply
    // by it.
    QRLoginUrl = url + "&user_id=" + std::to_string(me ? me->ID : 0) + "&password=" + enc(me ? me->password() : "");
    sendThroughCore(*QRLoginUrl, std::nullopt);
    return kSent;
}

void VMZORPWebClientManager::OnSubmitQRLoginResult(const std::optional<std::string>& text)
{
    // Null stands for a missing or unreadable reply, so the delegate is called in every case.
    nlohmann::json result = nullptr;
    if (const auto reply = parse(text))
        result = *reply;
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnSubmitQRLoginResult(result); });
}

bool VMZORPWebClientManager::submitPushDeviceToken()
{
    auto& web = VMWebClientManager::defaultWebClient();
    const auto me = user();
    const std::string token = web.getDeviceToken();
    // A token is submitted only for a signed-in user who is not a guest, and only when the device
    // has one. False means no request was made.
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0 || token.empty() || !me || me->isGuest)
        return false;
    sendThroughCore(endpoints().pushToken + "?ac=token&user_id=" + enc(std::to_string(me->ID)) + "&pid=160&token=" +
                        enc(token),
                    std::nullopt);
    return true;
}

// --- Avatar upload ------------------------------------------------------------------------------------

int32_t VMZORPWebClientManager::uploadPhotoNumber(int32_t current)
{
    // Counts up within a fixed range and starts again at 32000: 32005 gives 32006, 32768 gives
    // 32769, and 32769 or any number outside the range gives 32000.
    return current >= 32000 && current <= 32768 ? current + 1 : 32000;
}

// Returns 1 with the photo number filled in, 5 for the exact answer "num=5", and 0 for anything
// else. photoNum is written only along with 1.
int32_t VMZORPWebClientManager::uploadResult(const std::optional<std::string>& answer, int32_t& photoNum)
{
    if (!answer)
        return 0;
    const size_t png = answer->find(".png");
    if (png != std::string::npos) {
        const size_t underscore = answer->find('_');
        // The underscore must lie before ".png", or the length computed below would wrap around.
        // In "12_32001.png" the text between the two is "32001", which becomes the photo number.
        if (underscore != std::string::npos && underscore < png) {
            const std::string number = answer->substr(underscore + 1, png - underscore - 1);
            if (!number.empty()) {
                photoNum = std::atoi(number.c_str());
                return 1;
            }
        }
        return 0;
    }
    return *answer == "num=5" ? 5 : 0;
}

void VMZORPWebClientManager::uploadPhotoImageWithData(const std::vector<uint8_t>& data)
{
    const auto me = user();
    const auto image = platform::ImageDecoder::decode(data);
    // Without a user or a readable picture there is nothing to upload, so the delegate gets 0 at
    // once.
    if (!me || !image || image->empty()) {
        toDelegate([](VMZORPWebClientDelegate& d) { d.OnChgUserPhoto(0); });
        return;
    }
    // Scaled and encoded first, because the size in the URL and in the digest is that of the final
    // PNG bytes, not of the data passed in.
    const std::vector<uint8_t> png = image->scaled(80, 80).encodePng();
    // Differs from the stored number, so the new picture gets another file name than the current
    // one.
    const int32_t number = uploadPhotoNumber(me->storedPhoneNum());
    const std::string fileName = std::to_string(me->ID) + "_" + std::to_string(number) + ".png";
    // The digest joins id, byte count, file name and salt in this order. The first three also go
    // into the URL and must be the same values there; only the name is escaped for it.
    const std::string code =
        md5(std::to_string(me->ID) + std::to_string(png.size()) + fileName + account_settings::uploadSalt());
    const std::string url = endpoints().upload + "?uid=" + std::to_string(me->ID) + "&size=" +
                            std::to_string(png.size()) + "&name=" + enc(fileName) + "&code=" + code;
    auto request = platform::HttpRequest::post(url, std::string(png.begin(), png.end()),
                                               "Content-Type:application/x-www-form-urlencoded");
    // Off the main thread, with a bound: an answer that never comes is 0.
    request.timeout = std::chrono::milliseconds(20000);
    // The photo number is the uploader's: the answer is bound in his session,
    // so nobody else's item takes it.
    platform::HttpClient::shared().send(std::move(request),
                                        platform::UserSession::bound([](platform::HttpResponse& response) {
                                            // The client is looked up when the answer arrives, so
                                            // the closure does not hold on to this object.
                                            auto& c = defaultWebClient();
                                            // Left unset on a transport error, which uploadResult
                                            // turns into 0, so the delegate is also told of
                                            // failures.
                                            std::optional<std::string> answer;
                                            if (!response.error)
                                                answer = std::string(response.text());
                                            int32_t photo = 0;
                                            const int32_t result = uploadResult(answer, photo);
                                            // The number stored is the one read from the answer,
                                            // not the one proposed in the file name. On any other
                                            // result the current photo is kept.
                                            if (result == 1)
                                                if (auto me = c.user())
                                                    me->setPhoneNum(photo);
                                            c.toDelegate([&](VMZORPWebClientDelegate& d) { d.OnChgUserPhoto(result); });
                                        }));
}
