/*
 * Answers which host each kind of request goes to, preferring a host set at run time over the
 * deployment's setting, and that over the built-in default. The setters fill optional globals
 * under one mutex, and the getters read them under the same mutex; an empty host clears the
 * override, so the setting counts again. Most hosts pass through VMWebClientManager::secureHost,
 * on being set or on being read from the settings. The external and statistics hosts are kept as
 * bare names instead, with their scheme worked out separately and joined on in the base functions.
 */
#include "web_api/ServerURL.h"

#include "foundation/VMWebClientManager.h"
#include "platform/Bundle.h"

#include <mutex>
#include <optional>

namespace ServerURL {
namespace {

// Guards all the overrides below. It is not recursive, so a function holding it must not call
// another one here that locks.
std::mutex gLock;
// Empty means no override. gExternal and gExternalScheme are set and cleared together by
// setExternalHost.
std::optional<std::string> gApi, gApp, gExternal, gExternalScheme, gWechat, gStatistics, gOlder;
std::optional<std::string> gWebPage;

struct OlderDefault {
    const char* key;
    const char* fallback;
};
// The known older services with their default hosts. Several keys may share a host and still be
// configured apart. The row order is also the order olderHostKeys returns.
constexpr OlderDefault kOlderHosts[] = {
    {"VMAnchorIndexHost", "https://anchor.velmora.com:19000/"},
    {"VMVersionHost", "https://update.velmora.com/"},
    {"VMStaticFileHost", "https://static.velmora.com/"},
    {"VMPopularAnchorHost", "https://anchor.velmora.com:19000/"},
    {"VMRoomConfigHost", "https://room.velmora.com:18010/"},
    {"VMMediaLookupHost", "https://media.velmora.com:19807/"},
    {"VMVipHost", "https://vip.velmora.com/"},
    {"VMVipPhotoHost", "https://game.velmora.com/"},
    {"VMRechargeHost", "https://pay.velmora.com/"},
    {"VMUploadHost", "https://upload.velmora.com/"},
    {"VMOpenHost", "https://open.velmora.com/"},
    {"VMRoomGamesHost", "https://game.velmora.com/"},
    {"VMRedPacketHost", "https://hongbao.velmora.com/"},
    {"VMClientHost", "https://client.velmora.com/"},
    {"VMMainSiteHost", "https://www.velmora.com/"},
    {"VMSpaceHost", "https://space.velmora.com/"},
    {"VMMobileHost", "https://m.velmora.com/"},
    {"VMStaticHost", "https://static.velmora.com/"},
    {"VMActivityPictureHost", "https://pic.velmora.com/"},
};

std::string asBase(std::string value)
{
    if (value.empty())
        return value;
    if (value.find("://") == std::string::npos)
        value = "http://" + value;
    while (value.size() > 1 && value.back() == '/')
        value.pop_back();
    return value + "/";
}

std::string asHostName(std::string value, bool keepPort = false)
{
    if (auto scheme = value.find("://"); scheme != std::string::npos)
        value = value.substr(scheme + 3);
    value = value.substr(0, value.find('/'));
    return keepPort ? value : value.substr(0, value.find(':'));
}

} // namespace

std::string infoSetting(const char* key, const char* fallback)
{
    return VMWebClientManager::setting(key, fallback);
}

std::string webPageHost()
{
    std::lock_guard lock(gLock);
    return gWebPage ? *gWebPage
                    : VMWebClientManager::secureHost(infoSetting("VMWebPageHost", "https://static.velmora.com/"));
}

void setWebPageHost(std::string host)
{
    std::lock_guard lock(gLock);
    gWebPage = host.empty() ? std::nullopt : std::optional(VMWebClientManager::secureHost(host));
}

std::string apiHost()
{
    std::lock_guard lock(gLock);
    return gApi ? *gApi : VMWebClientManager::secureHost(infoSetting("VMApiHost", "https://api.velmora.com/"));
}

std::string appHost()
{
    std::lock_guard lock(gLock);
    return gApp ? *gApp : VMWebClientManager::secureHost(infoSetting("VMAppHost", "https://www.velmora.com/"));
}

std::string externalHost()
{
    std::lock_guard lock(gLock);
    return gExternal ? *gExternal : infoSetting("VMExternalHost", "list.velmora.com");
}

// A stored scheme wins; otherwise it is derived from the host in use. The host is read from
// gExternal directly because externalHost() would lock the mutex again, while externalSchemeFor
// takes no lock.
std::string externalScheme()
{
    std::lock_guard lock(gLock);
    if (gExternalScheme)
        return *gExternalScheme;
    return externalSchemeFor(gExternal ? *gExternal : infoSetting("VMExternalHost", "list.velmora.com"));
}

std::string externalBase() { return externalScheme() + externalHost(); }

std::string wechatHost()
{
    std::lock_guard lock(gLock);
    return gWechat ? *gWechat : VMWebClientManager::secureHost(infoSetting("VMWechatHost", "https://api.weixin.qq.com/"));
}

std::string statisticsHost()
{
    std::lock_guard lock(gLock);
    return gStatistics ? *gStatistics : infoSetting("VMStatisticsHost", "stat.velmora.com");
}

std::string statisticsBase()
{
    const std::string host = statisticsHost();
    std::string scheme = infoSetting("VMStatisticsScheme", "");
    if (scheme.empty())
        scheme = externalSchemeFor(host);
    else if (scheme.find("://") == std::string::npos)
        scheme += "://";
    std::string base = VMWebClientManager::secureHost(scheme + host);
    base.pop_back();  // the trailing "/": the reports' paths bring their own
    return base;
}

// The external host loses its scheme, port and path, and its scheme is derived anew from the bare
// name. An empty argument clears that one override, and the scheme passed along with an empty
// external host is then ignored.
void setHosts(std::string api, std::string app, std::string external)
{
    setApiHost(asBase(std::move(api)));
    setAppHost(asBase(std::move(app)));
    const std::string host = asHostName(std::move(external));
    setExternalHost(host, externalSchemeFor(host));
}

std::string externalSchemeFor(const std::string& host)
{
    return VMWebClientManager::secureHost("http://" + host).rfind("http://", 0) == 0 ? "http://" : "https://";
}

void setApiHost(std::string host)
{
    std::lock_guard lock(gLock);
    gApi = host.empty() ? std::nullopt : std::optional(VMWebClientManager::secureHost(host));
}

void setAppHost(std::string host)
{
    std::lock_guard lock(gLock);
    gApp = host.empty() ? std::nullopt : std::optional(VMWebClientManager::secureHost(host));
}

// Both values are stored as given. The scheme must include "://", because externalBase puts it
// straight in front of the host.
void setExternalHost(std::string host, std::string scheme)
{
    std::lock_guard lock(gLock);
    gExternal = host.empty() ? std::nullopt : std::optional(host);
    gExternalScheme = host.empty() ? std::nullopt : std::optional(scheme);
}

void setWechatHost(std::string host)
{
    std::lock_guard lock(gLock);
    gWechat = host.empty() ? std::nullopt : std::optional(VMWebClientManager::secureHost(host));
}

void setStatisticsHost(std::string host)
{
    std::lock_guard lock(gLock);
    gStatistics = host.empty() ? std::nullopt : std::optional(asHostName(host, true));
}

// The key is matched first, so an unknown key gives an empty string even while an override is set.
// For a listed key the single override replaces the row's own host, whichever row it is.
std::string olderHost(const std::string& infoKey)
{
    for (const auto& row : kOlderHosts) {
        if (infoKey != row.key)
            continue;
        std::lock_guard lock(gLock);
        return gOlder ? *gOlder : VMWebClientManager::secureHost(asBase(infoSetting(row.key, row.fallback)));
    }
    return {};
}

std::vector<std::string> olderHostKeys()
{
    std::vector<std::string> keys;
    for (const auto& row : kOlderHosts)
        keys.emplace_back(row.key);
    return keys;
}

// One host takes over for every key in kOlderHosts. It is brought to base form here, so olderHost
// can return it unchanged.
void setOlderHosts(std::string host)
{
    std::lock_guard lock(gLock);
    gOlder = host.empty() ? std::nullopt : std::optional(VMWebClientManager::secureHost(asBase(std::move(host))));
}

} // namespace ServerURL
