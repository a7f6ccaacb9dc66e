// The room client on the real room-server kernel against the loopback room
// server, on the real clock: a fresh client bound to the real kernel, alice
// (1001) logged in, a web-core screen that counts the lost-connection tips
// and a room screen that records what it hears. enter() logs into room 42
// of anchor 5566 on the peer; TearDown leaves and waits for the peer to see
// the connection go. One test thread.
#pragma once

#include "RoomTestSupport.h"

#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "peers/RoomServerPeer.h"
#include "platform/MainLoop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace room_test {

class LoopbackWebScreen : public VMWebClientDelegate {
public:
    std::atomic<int> tips{0};
    std::function<void()> onTip;
    void OnConnetAbortTip() override
    {
        ++tips;
        if (onTip)
            onTip();
    }
};

// Hears the award and gift-extension calls besides what every room screen hears.
class LoopbackAwardScreen : public RecordingDelegate {
public:
    void OnAwardPropInfoGiftItem(const nlohmann::json& list, const std::shared_ptr<VMGiftItem>& gift) override
    {
        add("OnAwardPropInfoGiftItem " + list.dump() + " " + (gift ? gift->name : std::string("(nil)")));
    }
    void OnGiftExtension(const std::shared_ptr<VMGiftItem>& gift) override
    {
        add("OnGiftExtension " + (gift ? std::to_string(gift->ID) : std::string("(nil)")));
    }
};

class RoomLoopbackFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        client = realKernelClient();
        user->ID = 1001;
        user->setName("alice");
        user->setPassword("secret");
        setLoggedInUser(user);
        VMWebClientManager::defaultWebClient().setDelegate(web);
        client->createRoomObject();
    }

    void TearDown() override
    {
        client->LogOutRoom();
        EXPECT_TRUE(peer.waitForDisconnect());
        VMWebClientManager::defaultWebClient().setDelegate({});
        setLoggedInUser(nullptr);
        // What the chat queue still hands to the main thread is drained here,
        // not heard by the next case's screen. A line the kernel still awaited
        // at LogOutRoom is told lost later, from the kernel's thread: a case
        // that sends one waits for its answer itself.
        client->chatQueue().waitUntilAllOperationsAreFinished();
        loop.drain();
    }

    // Asks for room 42 of anchor 5566 on the peer; the peer has the login.
    void askToEnter()
    {
        const nlohmann::json room = {
            {"roomid", 42}, {"stype", 1}, {"id", 5566},
            {"ip", nlohmann::json::array({{{"ip", peer.host()}, {"port", peer.port()}, {"isp", 0}}})},
        };
        ASSERT_TRUE(client->liveZovuUserLoginRoom(room));
        client->setDelegate(screen);
        auto login = peer.waitForLogin();
        ASSERT_TRUE(login);
        ASSERT_TRUE(login->ok()) << login->error;
        EXPECT_EQ(login->roomId, 42);
        EXPECT_EQ(login->userId, 1001);
        EXPECT_EQ(login->accountName, "alice");
        EXPECT_EQ(login->anchorId, 5566);
    }

    // Enters room 42 and answers the login with the greeting and the room
    // state (bit 1 flowers, bit 2 public chat allowed); the screen hears
    // OnLoginRoomSucc.
    void enter(int32_t roomState = 0)
    {
        ASSERT_NO_FATAL_FAILURE(askToEnter());
        ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome", .roomState = roomState}));
        ASSERT_TRUE(screen->waitFor("OnLoginRoomSucc"));
    }

    // The room's catalogue: gift 3, "Star".
    void stockGifts()
    {
        user->currentRoomItem()->setSourceGiftListWithXMLData(nlohmann::json::parse(
            R"([{"category_id": 1, "gift_item": [{"gift_id": 3, "gift_name": "Star", "gift_price": 5}]}])"));
    }

    platform::MainLoop& loop = platform::MainLoop::main();
    peers::RoomServerPeer peer;
    std::shared_ptr<VMRoomWebClientManager> client;
    std::shared_ptr<VMCurrentUserItem> user = std::make_shared<VMCurrentUserItem>();
    std::shared_ptr<LoopbackAwardScreen> screen = std::make_shared<LoopbackAwardScreen>();
    std::shared_ptr<LoopbackWebScreen> web = std::make_shared<LoopbackWebScreen>();
};

} // namespace room_test
