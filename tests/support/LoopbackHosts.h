// The web API's hosts pointed at one loopback peer, and put back after: what
// a screen test names in place of the real services. Main thread only.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "model/ModelContext.h"
#include "peers/HttpPeer.h"
#include "web_api/ServerURL.h"

#include <string>

namespace test_support {

// The peer as a host name with its port, the way the list service and the
// statistics host are named.
inline std::string loopbackHostAndPort(const peers::HttpPeer& peer)
{
    return "127.0.0.1:" + std::to_string(peer.port());
}

// The API, app and web-page hosts, the list service (by name and by URL) and
// the pictures' host.
inline void pointHostsAt(const peers::HttpPeer& peer)
{
    const std::string base = peer.url("/");
    ServerURL::setApiHost(base);
    ServerURL::setAppHost(base);
    ServerURL::setWebPageHost(base);
    ServerURL::setExternalHost(loopbackHostAndPort(peer));
    VMWebClientManager::defaultWebClient().setListServiceHost(base);
    model::setImageHost("http://" + loopbackHostAndPort(peer));
}

// The hosts ServerURL holds back to their settings. The list service's URL
// and the pictures' host stay: the next case points them anew.
inline void restoreHosts()
{
    ServerURL::setApiHost("");
    ServerURL::setAppHost("");
    ServerURL::setWebPageHost("");
    ServerURL::setExternalHost("");
}

// Besides, what a launched shell reaches: the statistics host and the web
// and switch services.
inline void pointShellHostsAt(const peers::HttpPeer& peer)
{
    pointHostsAt(peer);
    ServerURL::setStatisticsHost(loopbackHostAndPort(peer));
    VMWebClientManager::defaultWebClient().setServiceHosts(peer.url("/"), peer.url("/"));
}

inline void restoreShellHosts()
{
    restoreHosts();
    ServerURL::setStatisticsHost("");
}

} // namespace test_support
