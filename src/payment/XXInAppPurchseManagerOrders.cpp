// The order requests of WeChat pay and Alipay: the pay service answers the
// parameters the outside pay library needs. Neither touches the stored
// callback of the App Store purchases.
#include "payment/XXInAppPurchseManager.h"

#include "foundation/IdentifierAddition.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Log.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"

namespace {

constexpr const char* kWechatFailureText = "网络连接异常";
constexpr const char* kAlipayFailureText = "请求失败";

nlohmann::json orderForm(const std::string& amountKey, const std::string& price, const std::string& channelKey,
                         const std::string& channel, int64_t hallId)
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    nlohmann::json form = nlohmann::json::object();
    form["user_id"] = std::to_string(user ? user->ID : 0);
    form["pid"] = "160";
    form[amountKey] = price;
    form[channelKey] = channel;
    form["token"] = user ? user->zorpToken : std::string();
    if (hallId != 0)
        form["hall_id"] = hallId;
    form["reg_mac"] = IdentifierAddition::uniqueGlobalDeviceIdentifier();
    return form;
}

// The form as the log may show it: the token is a session secret.
std::string loggable(nlohmann::json form)
{
    if (form.contains("token"))
        form["token"] = "***";
    return form.dump();
}

} // namespace

void XXInAppPurchseManager::liveZovuWEIXINParamWithPoint(const std::string& price, const std::string& /*payType*/,
                                                         int64_t hallId, XXSuccessCallback callBack)
{
    // The channel code is not sent: the service knows this path as "wechat".
    auto form = orderForm("money", price, "pay_type", "wechat", hallId);
    VLOG_INFO("%s [Line %d] 参数%s", __func__, __LINE__, loggable(form).c_str());
    // Session-free as adapters only: callBack keeps its maker's rule.
    m_api.http().POSTDictionary(
        ServerURL::apiHost() + "paycenter/wechat.html", form, 1, false,
        platform::sessionFree([callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            if (ReplyReading::code(reply) == 1)
                callBack(true, ReplyReading::member(reply, "data"));
            else
                callBack(false, ReplyReading::msg(reply));
        }),
        ReplyReading::successFailure(callBack, kWechatFailureText));
}

void XXInAppPurchseManager::liveZovuZFBParamsWithPoint(const std::string& price, const std::string& payType,
                                                       int64_t hallId, XXCodeCallback callBack)
{
    auto form = orderForm("point", price, "paytype", payType, hallId);
    VLOG_INFO("%s [Line %d] 参数%s", __func__, __LINE__, loggable(form).c_str());
    // Session-free as adapters only: callBack keeps its maker's rule.
    m_api.http().POSTDictionary(
        ServerURL::apiHost() + "paycenter/alipay.html", form, 1, false,
        platform::sessionFree([callBack](const HTTPOperation&, nlohmann::json& reply) {
            if (!callBack)
                return;
            if (ReplyReading::code(reply) == 1)
                callBack(1, VMNSNULLCategory::stringValue(ReplyReading::member(reply, "data")));
            else
                callBack(0, ReplyReading::msg(reply));
        }),
        platform::sessionFree([callBack](const HTTPOperation&, const std::optional<NSErrorHTTP>&) {
            if (callBack)
                callBack(0, kAlipayFailureText);
        }));
}
