#include "AppSettings.h"
#include "platform/Json.h"

#include "foundation/VMWebClientManager.h"
#include "platform/OutsideSdk.h"
#include "platform/UserDefaults.h"
#include "web_api/ServerURL.h"
#include "web_api/VMTaskWebClientManager.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace app_settings {

bool importFile(const std::filesystem::path& file, std::string& error)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read " + file.string();
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const auto settings = platform::parseJson(text.str()).value_or(nlohmann::json());
    if (!settings.is_object()) {
        error = file.string() + " is not a JSON object of settings";
        return false;
    }
    for (const auto& [key, value] : settings.items()) {
        if (key.empty() || !(value.is_string() || value.is_number() || value.is_boolean())) {
            error = file.string() + ": the value of \"" + key + "\" is not a text, number or boolean";
            return false;
        }
    }
    auto& defaults = platform::UserDefaults::standard();
    for (const auto& [key, value] : settings.items())
        defaults.set(key, value);
    if (!defaults.synchronize()) {
        error = "the settings could not be saved";
        return false;
    }
    return true;
}

void applyServiceHosts()
{
    auto& defaults = platform::UserDefaults::standard();
    // The web API's hosts; the list service's keeps its port, so that a
    // loopback peer can stand in for it.
    if (auto api = defaults.stringForKey("VMApiHost"); !api.empty())
        ServerURL::setApiHost(api);
    if (auto app = defaults.stringForKey("VMAppHost"); !app.empty())
        ServerURL::setAppHost(app);
    if (auto external = defaults.stringForKey("VMExternalHost"); !external.empty())
        ServerURL::setExternalHost(external, ServerURL::externalSchemeFor(external));
    if (auto wechat = defaults.stringForKey("VMWechatHost"); !wechat.empty())
        ServerURL::setWechatHost(wechat);
    if (auto statistics = defaults.stringForKey("VMStatisticsHost"); !statistics.empty())
        ServerURL::setStatisticsHost(statistics);
    // The stand-in for the WeChat, QQ and Weibo applications' authorizations.
    if (auto authorization = defaults.stringForKey("VMOutsideAuthHost"); !authorization.empty())
        platform::OutsideSdk::shared().setAuthorizationHost(authorization);
    // Where the analytics service's online configuration (the online version
    // that ends the store-review state among it) is fetched from.
    if (auto config = defaults.stringForKey("VMOnlineConfigHost"); !config.empty())
        platform::OutsideSdk::shared().setOnlineConfigHost(config);

    // The task service and the account portal: one unset keeps the other's
    // built-in default.
    if (auto task = defaults.stringForKey("VMTaskHost"), portal = defaults.stringForKey("VMAccountPortalHost");
        !task.empty() || !portal.empty())
        VMTaskWebClientManager::setHosts(task, portal);

    auto& web = VMWebClientManager::defaultWebClient();
    if (const std::string list = defaults.stringForKey("VMListServiceHost"); !list.empty())
        web.setListServiceHost(list);
    std::string webHost = defaults.stringForKey("VMWebHost");
    std::string switchHost = defaults.stringForKey("VMSwitchHost");
    if (webHost.empty() && switchHost.empty())
        return;
    if (webHost.empty())
        webHost = web.webHost();
    if (switchHost.empty())
        switchHost = web.switchHost();
    web.setServiceHosts(webHost, switchHost);
}

} // namespace app_settings
