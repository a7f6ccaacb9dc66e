// The service hosts the API calls build their URLs from, as settings: the Info
// keys "VMApiHost", "VMAppHost" (base URLs ending in "/"), "VMExternalHost"
// (host name of the list service) and "VMStatisticsHost", with https defaults
// where the service has https; plain http stays only for loopback hosts. Tests point them at a loopback peer. Any thread.
#pragma once

#include <string>
#include <vector>

namespace ServerURL {

// "https://api.velmora.com/": paths such as "userinfo/getuserinfo.html" follow.
std::string apiHost();
// "https://www.velmora.com/": "frontend/web/index.php?r=" and a route follow.
std::string appHost();
// The static web-page host ("VMWebPageHost", "https://static.velmora.com/"):
// the terms, the exchange and the withdrawal pages ("service_provision.html").
std::string webPageHost();
void setWebPageHost(std::string host); // "" restores the setting
// "list.velmora.com": host name only.
std::string externalHost();
// "http://" or "https://" as the list service is reached (loopback: http).
std::string externalScheme();
// The list service's scheme and host name, the start of its addresses.
std::string externalBase();
// The outside-login token exchange, scheme included ("https://api.weixin.qq.com/").
std::string wechatHost();
// The statistics host of the install-date and online-time reports
// ("VMStatisticsHost"): a host name with an optional port.
std::string statisticsHost();
// Its scheme and host without a trailing "/": the scheme is the setting
// "VMStatisticsScheme" ("https" or "http"), https by default and for every
// host but a loopback one, which is reached over http unless set otherwise.
std::string statisticsBase();
// The setting under key (user defaults, then Info) when it is a non-empty
// text, else fallback.
std::string infoSetting(const char* key, const char* fallback);

// The three hosts at once in any of their written forms: a base URL gets a
// scheme ("http://" when it has none) and one trailing "/", the list service
// keeps its host name only (scheme, port and path cut off). "" restores a
// setting.
void setHosts(std::string api, std::string app, std::string external);

// Overrides for tests and the sandbox; "" restores the setting.
void setApiHost(std::string host);
void setAppHost(std::string host);
void setExternalHost(std::string host, std::string scheme = "http://");
// "http://" for a loopback host, "https://" for any other.
std::string externalSchemeFor(const std::string& host);
void setWechatHost(std::string host);
void setStatisticsHost(std::string host);

// The older side services' base URLs, each ending in "/", by their Info key:
// "VMAnchorIndexHost", "VMVersionHost", "VMStaticFileHost",
// "VMPopularAnchorHost", "VMRoomConfigHost", "VMMediaLookupHost",
// "VMVipHost", "VMVipPhotoHost", "VMRechargeHost", "VMUploadHost",
// "VMOpenHost", "VMRoomGamesHost", "VMRedPacketHost", "VMClientHost",
// "VMMainSiteHost", "VMSpaceHost", "VMMobileHost", "VMStaticHost",
// "VMActivityPictureHost"; each has an https default. An unknown key is "".
std::string olderHost(const std::string& infoKey);
// Their Info keys, in the order above.
std::vector<std::string> olderHostKeys();
// Every one of them at this base at once (tests and the sandbox); "" restores
// the settings.
void setOlderHosts(std::string host);

} // namespace ServerURL
