// The login side of the demo world's HTTP services, for the HTTP peer: the
// maker-account and outside-account logins, the service clock they need, the
// WeChat code exchange (in WeChat's own reply form), the WeChat, QQ and Weibo
// applications' answers to an authorization (the world's scripted answers, as
// the URLs those applications open in the client) and the statistics pages
// the client reports to. Part of serviceRoutes; routes run on the peer's threads.
#pragma once

#include "peers/HttpPeer.h"
#include "peers/ServiceWorld.h"

#include <memory>

namespace peers {

HttpPeerRouteTable loginRoutes(std::shared_ptr<ServiceWorld> world);

// The access token the exchange gives for an authorization code.
std::string wechatTokenFor(const std::string& code);
// What every access token of the login type ("QQ", "WEIBO", "WECHAT") starts
// with; a token ending in "-banned" is refused with kBannedCode.
std::string outsideTokenPrefix(const std::string& loginType);
inline constexpr int kBannedCode = 5;

} // namespace peers
