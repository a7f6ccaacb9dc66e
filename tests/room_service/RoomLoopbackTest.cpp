// The room client on the real room-server kernel against the loopback room
// server: enter, hear a chat line, lose the connection and come back to the
// same server. Real clock, bounded waits.
#include "RoomTestSupport.h"

#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientManager.h"
#include "peers/RoomServerPeer.h"
#include "platform/MainLoop.h"
#include "room_service/RoomKernelBinding.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class WebScreen : public VMWebClientDelegate {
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

} // namespace

TEST(RoomLoopback, EntersHearsChatAndComesBackToTheSameServer)
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    loop.useVirtualClock(false);
    peers::RoomServerPeer peer;

    roomservice::setSdkKernelFactoryForTesting({});
    roomservice::resetKernelBindingForTesting();
    auto client = VMRoomWebClientManager::replaceWebClientForTesting();
    client->setNetworkProbe([] { return 1; });
    auto user = std::make_shared<VMCurrentUserItem>();
    user->ID = 1001;
    user->setName("alice");
    user->setPassword("secret");
    room_test::setLoggedInUser(user);
    auto screen = std::make_shared<room_test::RecordingDelegate>();
    auto web = std::make_shared<WebScreen>();
    VMWebClientManager::defaultWebClient().setDelegate(web);

    client->createRoomObject();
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
    ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome"}));
    ASSERT_TRUE(screen->waitFor("OnLoginRoomSucc"));

    ASSERT_TRUE(peer.sendChat({.roomId = 42, .type = 0, .fromUserId = 7, .content = "hello room"}));
    ASSERT_TRUE(screen->waitFor("OnPublicChatNotify kind 0"));
    const auto heard = screen->heard();
    std::vector<std::string> order;
    for (const auto& h : heard) {
        EXPECT_EQ(h.thread, std::this_thread::get_id()) << h.text << " on the main thread";
        order.push_back(h.text);
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "OnLoginRoomSucc");
    EXPECT_EQ(order[1], "OnPublicChatNotify notice 1000 welcome");
    EXPECT_EQ(order[2].rfind("OnPublicChatNotify kind 0 ", 0), 0u) << order[2];
    EXPECT_NE(order[2].find("hello room"), std::string::npos) << order[2];

    // The screen (or the account service) answers a lost connection by
    // reconnecting; the client goes back to the server it chose at entry.
    web->onTip = [client] { client->reConnectionRoom(0.1); };
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_TRUE(loop.runUntil([&] { return web->tips.load() == 1; }, 10s)) << "OnConnetAbortTip";
    ASSERT_TRUE(screen->waitFor("OnExceptionInfo"));
    ASSERT_TRUE(loop.runUntil([&] { return peer.connectionCount() >= 2; }, 10s)) << "a second connection";
    auto again = peer.waitForLogin();
    ASSERT_TRUE(again);
    ASSERT_TRUE(again->ok()) << again->error;
    EXPECT_EQ(again->roomId, 42);
    EXPECT_EQ(again->anchorId, 5566);
    ASSERT_TRUE(peer.sendLoginReply({.token = 10, .type = 0}));
    ASSERT_TRUE(screen->waitFor("OnUserListRefresh"));
    ASSERT_TRUE(loop.runUntil([&] { return client->isSuc(); }, 10s));

    client->LogOutRoom();
    EXPECT_TRUE(peer.waitForDisconnect());
    VMWebClientManager::defaultWebClient().setDelegate({});
    room_test::setLoggedInUser(nullptr);
    loop.drain();
}
