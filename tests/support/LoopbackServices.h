// The demo world's HTTP services on a loopback peer with every host of the
// web API pointed at it, and the world's phone account logged in (id 1001,
// following 2002): what the screen tests meet instead of the real services.
// Start it in SetUp and stop it in TearDown, on the main thread. A fresh
// world meets a device that has seen none of its users: the user store
// starts empty (the program's cases share its home) and ends with the case.
#pragma once

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/XXUserCacheManager.h"
#include "model/XXUserDBManager.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"
#include "support/LoopbackHosts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace test_support {

class LoopbackServices {
public:
    void start()
    {
        XXUserDBManager::closeForTesting();
        std::error_code ignored;
        std::filesystem::remove_all(XXUserDBManager::defaultFilePath().parent_path(), ignored);
        peer.serve(peers::serviceRoutes(world));
        pointHostsAt(peer);
        me = std::make_shared<VMCurrentUserItem>();
        me->ID = peers::ServiceWorld::kAccountId;
        me->zorpToken = world->tokenOf(me->ID);
        me->setFocusIDArray(world->followList(me->ID));
        VMWebClientManager::defaultWebClient().setCurrentUserItem(me);
    }
    void stop()
    {
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        restoreHosts();
        EXPECT_TRUE(XXUserDBManager::closeForTesting()) << "the case's profiles did not reach the store";
    }
    std::string url(const std::string& path) const { return peer.url(path); }

    std::shared_ptr<peers::ServiceWorld> world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer peer;
    std::shared_ptr<VMCurrentUserItem> me;
};

} // namespace test_support
