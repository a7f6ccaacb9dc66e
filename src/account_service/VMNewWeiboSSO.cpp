/*
 * Carries a Weibo authorization from request to login: openSSO asks the SDK for it, and
 * didReceiveWeiboResponse turns the answer into a login or a reported failure. Both outcomes go to
 * VMZORPWebClientManager, and nothing of the answer is stored here.
 */
#include "account_service/VMNewWeiboSSO.h"

#include "account_service/AccountSettings.h"
#include "account_service/VMZORPWebClientManager.h"
#include "platform/Log.h"
#include "platform/OutsideSdk.h"

VMNewWeiboSSO& VMNewWeiboSSO::instance()
{
    static VMNewWeiboSSO sso;
    return sso;
}

VMNewWeiboSSO::VMNewWeiboSSO()
{
    // Registering in the constructor puts it before any openSSO call on the instance.
    platform::OutsideSdk::shared().weiboSdkRegister(account_settings::weiboAppKey(), true);
}

void VMNewWeiboSSO::openSSO()
{
    const nlohmann::json userInfo = {{"SSO_From", "VMNewWeiboSSO"},
                                     {"Other_Info_1", 123},
                                     {"Other_Info_2", {"obj1", "obj2"}},
                                     {"Other_Info_3", {{"key1", "obj1"}, {"key2", "obj2"}}}};
    VLOG_DEBUG("authorize request %s", userInfo.dump().c_str());
    platform::OutsideSdk::shared().weiboSdkAuthorize(account_settings::weiboRedirectUri(), "all");
}

void VMNewWeiboSSO::didReceiveWeiboRequest(const std::string& request)
{
    VLOG_DEBUG("request=%s", request.c_str());
}

void VMNewWeiboSSO::didReceiveWeiboResponse(int32_t statusCode, const nlohmann::json& userInfo)
{
    // The user info carries the access token: only the status is logged.
    VLOG_DEBUG("response=%d", statusCode);
    auto& client = VMZORPWebClientManager::defaultWebClient();
    const char* message = nullptr;
    switch (statusCode) {
    case 0: {
        // Reads one field of the answer. A missing field or one that is not a string gives an
        // empty text; the type is asked first because get<std::string>() throws on other types.
        auto text = [&](const char* key) {
            const auto it = userInfo.is_object() ? userInfo.find(key) : userInfo.end();
            return it != userInfo.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        client.submitVelmweiboLogin(text("uid"), text("access_token"));
        return;
    }
    case -1: message = "用户取消发送"; break;
    case -2: message = "发送失败"; break;
    case -3: message = "授权失败"; break;
    case -4: message = "用户取消"; break;
    case -100: message = "授权失败"; break;
    case -99: message = "不支持的请求"; break;
    default: return;
    }
    // The SDK's negative status goes out as the login code itself, with user id 0. Going through
    // loginWithType also lets a put-off guest login follow.
    client.loginWithType(statusCode, 0, std::string(message));
}
