// The HTTP services of the demo world as a route table of the HTTP peer: phone login,
// user info, balance, the site's room lists, the gift catalogue and the follow
// service, answered in the services' own reply dialects from a shared
// ServiceWorld. Tests and the sandbox program serve the same routes, so what
// the sandbox shows is what the tests check. Routes run on the peer's threads.
#pragma once

#include "peers/HttpPeer.h"
#include "peers/ServiceWorld.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace peers {

// Every route of the demo world, for HttpPeer::serve; the routes hold the world.
HttpPeerRouteTable serviceRoutes(std::shared_ptr<ServiceWorld> world);
// The account, money, allocation and task services' part of it.
HttpPeerRouteTable accountRoutes(std::shared_ptr<ServiceWorld> world);

// The room lists' neighbours: new anchors, search, anchor status, levels,
// contributions, collected rooms, danmaku price and server time.
void addRoomListRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
// The older side services: the list service's XML programs, the anchor index,
// the version service, the recommendation files, the popular anchors and the
// room configuration.
void addOlderServiceRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world);
// A JSON reply, and a request's whole-number field (nothing when absent or
// not a whole number): what every route reads and answers.
HttpPeerReply jsonReply(const nlohmann::json& body);
std::optional<int64_t> number(const HttpPeerRequest& request, const std::string& name);
// The logged-in caller: "user_id" (or "uid") with the token the login gave.
std::optional<int64_t> caller(const ServiceWorld& world, const HttpPeerRequest& request);
// A live room as the room lists give it (the site's "info" entries).
nlohmann::json roomEntry(const ServiceWorld& world, const WorldRoom& room);

} // namespace peers
