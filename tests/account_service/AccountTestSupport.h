// What the account client's tests share: an app home, the account server peer
// and an HTTP peer with every host of the client pointed at them, a recording
// delegate and room link writing one event log, and the main loop on the
// virtual clock, pumped with bounds while the peers answer in real time.
#pragma once

#include "account_service/VMAccountLinks.h"
#include "account_service/VMZORPWebClientDelegate.h"
#include "account_service/VMZORPWebClientManager.h"

#include "peers/AccountServerPeer.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceWorld.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

class VMCurrentUserItem;

namespace account_test {

// Every call of the account client's delegate and room link, as text, in order.
class Events {
public:
    void add(std::string line);
    std::vector<std::string> lines() const;
    bool has(const std::string& line) const;
    size_t count(const std::string& prefix) const;
    void clear();

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_lines;
};

class RecordingScreen : public VMZORPWebClientDelegate {
public:
    explicit RecordingScreen(Events& events) : m_events(events) {}
    void OnLoginWithType(int32_t code, int64_t userId, const std::optional<std::string>& reason) override;
    void OnChgUserInfo(bool saved, const std::string& reason, int32_t type) override;
    void OnChgUserPhoto(int32_t result) override;
    void OnRegisterResult(int64_t code, const std::string& message) override;
    void OnRegisterPhoneResult(int64_t code, const std::string& message) override;
    void OnSubmitQRLoginResult(const nlohmann::json& result) override;
    void OnChangePassword(int32_t code) override;
    void OnRecharge(int32_t code) override;
    void OnFeedBackResult(bool success) override;
    void OnGetPurchaseList(bool complete) override;
    void OnUserInfo(int64_t userId) override;
    void OnUserInfoFail(int64_t userId) override;
    void OnZORPUserValueOfUserLevel(int64_t userId) override;
    void OnZORPUserBalance() override;
    void OnStoreRoom(int64_t roomId, int32_t type, bool isSuc) override;
    void OnGetUserInfo(const std::vector<std::shared_ptr<VMUserItem>>& users) override;
    void OnUserSequeezeLogOut(int64_t userId) override;

private:
    Events& m_events;
};

class RecordingRoomLink : public VMAccountRoomLink {
public:
    explicit RecordingRoomLink(Events& events) : m_events(events) {}
    void createRoomObject() override { m_events.add("room createRoomObject"); }
    void ConnectMps() override { m_events.add("room ConnectMps"); }
    void LogOutRoom() override { m_events.add("room LogOutRoom"); }
    bool isSuc() const override { return inRoom; }
    void reConnectionRoom(double) override { m_events.add("room reConnectionRoom"); }
    void setUserInfo() override { m_events.add("room setUserInfo"); }
    void modifyUserInfoWithType(int32_t type, const std::string& value) override
    {
        m_events.add("room modify " + std::to_string(type) + " " + value);
    }
    bool inRoom = false;

private:
    Events& m_events;
};

class AccountClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static VMZORPWebClientManager& client() { return VMZORPWebClientManager::defaultWebClient(); }
    // Runs the main loop (virtual clock standing) until pred holds; bounded.
    static bool pump(const std::function<bool()>& pred, std::chrono::milliseconds limit = std::chrono::seconds(10));
    static void advance(std::chrono::milliseconds ms);
    // Logs in the peer's account 4242 and waits for the result.
    void logInAccount();
    // Message ids of the requests (kind 0) the account server got, one per
    // sequence (resends of one pack count once).
    std::vector<uint16_t> requestIds() const;
    size_t requestCount(uint16_t messageId) const;
    void setNetwork(bool on);

    static constexpr int64_t kUserId = 4242;
    static constexpr const char* kPassword = "s3cret&pass";

    Events m_events;
    std::shared_ptr<RecordingScreen> m_screen = std::make_shared<RecordingScreen>(m_events);
    std::shared_ptr<RecordingRoomLink> m_room = std::make_shared<RecordingRoomLink>(m_events);
    std::shared_ptr<peers::ServiceWorld> m_world = std::make_shared<peers::ServiceWorld>();
    // The process's account kernel is configured once, with the port of the
    // first case's peer: every later case's peer takes the same port.
    static uint16_t& accountPort()
    {
        static uint16_t port = 0;
        return port;
    }
    peers::AccountServerPeer m_account{peers::AccountServerPeer::OnPort{accountPort()}};
    peers::HttpPeer m_http;
};

// The signed-in user the web client holds, or none.
std::shared_ptr<VMCurrentUserItem> currentUser();

// Lower-case hex MD5 of `text`, as the servers sign their parameters.
std::string md5Hex(const std::string& text);

} // namespace account_test
