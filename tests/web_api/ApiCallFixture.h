// The fixture of the API call tests: one HTTP services peer behind every host
// role (API, site, list service and its programs, contribution service), a
// sender of its own and a logged-in user, and what a block answered.
#pragma once

#include "WebTestSupport.h"

#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "model/XXHomeObj.h"
#include "peers/HttpPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace web_test {

// One block's answer, of whichever shape.
struct ApiAnswer {
    bool called = false;
    bool ok = false;
    nlohmann::json data;
    std::string message;
    int64_t code = 0;
    std::vector<std::shared_ptr<XXHomeObj>> homes;
    std::vector<std::shared_ptr<VMUserItem>> users;
    bool onMainThread = false;

    XXSuccessCallback success();
    XXHomeListCallback homeList();
    XXUserListCallback userList();
    XXCodeCallback codeBlock();
};

class ApiCallTest : public ::testing::Test {
protected:
    static constexpr int64_t kUserId = 1001;
    static constexpr const char* kToken = "tok&en=1";

    void SetUp() override;
    void TearDown() override;

    // Waits (bounded) for the block; false when it never ran.
    bool await(const ApiAnswer& answer) { return pump([&] { return answer.called; }); }
    // The one request the peer received (the last one).
    peers::HttpPeerRequest lastRequest() const;

    peers::HttpPeer m_peer;
    NSObjectXX m_xx;
    std::shared_ptr<VMCurrentUserItem> m_user;
};

} // namespace web_test
