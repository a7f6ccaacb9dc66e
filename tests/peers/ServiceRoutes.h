// The HTTP services of the demo world as a route table of the HTTP peer: phone login,
// user info, balance, the site's room lists, the gift catalogue and the follow
// service, answered in the services' own reply dialects from a shared
// ServiceWorld. Tests and the sandbox program serve the same routes, so what
// the sandbox shows is what the tests check. Routes run on the peer's threads.
#pragma once

#include "peers/HttpPeer.h"
#include "peers/ServiceWorld.h"

#include <memory>

namespace peers {

// Every route of the demo world, for HttpPeer::serve; the routes hold the world.
HttpPeerRouteTable serviceRoutes(std::shared_ptr<ServiceWorld> world);

} // namespace peers
