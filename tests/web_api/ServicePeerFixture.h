// A fixture for the API calls against the demo world's HTTP services: one
// loopback peer serving every route, every host of the calls pointed at it,
// and the demo account logged in with the token the world gave it.
#pragma once

#include "WebTestSupport.h"

#include "web_api/NSObjectXX.h"

#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "peers/ServiceWorld.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class VMCurrentUserItem;

// What an XXCodeCallback heard.
struct CodeAnswer {
    bool done = false;
    int64_t code = 0;
    std::string message;
    XXCodeCallback block()
    {
        return platform::sessionFree([this](int64_t c, const std::string& m) {
            done = true;
            code = c;
            message = m;
        });
    }
};

// What an XXSuccessCallback heard last, how often, and (when order is set)
// "block" appended to it at each call.
struct Answer {
    int calls = 0;
    bool ok = false;
    nlohmann::json data;
    std::vector<std::string>* order = nullptr;
    XXSuccessCallback block()
    {
        return platform::sessionFree([this](bool o, const nlohmann::json& d) {
            ++calls;
            ok = o;
            data = d;
            if (order)
                order->push_back("block");
        });
    }
};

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
