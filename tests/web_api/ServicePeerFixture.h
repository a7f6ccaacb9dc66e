// A fixture for the API calls against the demo world's HTTP services: one
// loopback peer serving every route, every host of the calls pointed at it,
// and the demo account logged in with the token the world gave it.
#pragma once

#include "WebTestSupport.h"

#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class VMCurrentUserItem;

class ServicePeerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The demo account as a fresh logged-in user.
    std::shared_ptr<VMCurrentUserItem> logIn();
    // The requests the peer received at path, in order.
    std::vector<peers::HttpPeerRequest> requestsTo(const std::string& path) const;

    std::shared_ptr<peers::ServiceWorld> m_world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer m_peer;
    std::shared_ptr<VMCurrentUserItem> m_user;
};
