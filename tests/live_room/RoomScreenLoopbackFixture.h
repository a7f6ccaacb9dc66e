// The room screen on the real room service and room-server kernel against
// the loopback room server, on the real clock: a window with a root screen,
// a fresh room client bound to the real kernel, alice (1001) logged in.
// enter() opens room 42 of anchor 5566 as a viewer and has the peer answer
// its login; leave() closes it and waits for the peer to see the connection
// go. One test thread.
#pragma once

#include "LiveRoomFixture.h"

#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectSeedingOpener.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMDirectUserInfoView.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "peers/RoomServerPeer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIWindow.h"
#include "room_service/RoomKernelBinding.h"
#include "room_service/VMRoomWebClientManager.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace live_room_test {

class RoomScreenLoopback : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        loop().useVirtualClock(false);
        platform::UserDefaults::standard().set("IS_FIRST_IN_ROOM", true);
        ui::ToastCenter::defaultCenter().reset();
        LiveRoomServices::install(nullptr);
        roomservice::setSdkKernelFactoryForTesting({});
        roomservice::resetKernelBindingForTesting();
        client = VMRoomWebClientManager::replaceWebClientForTesting();
        client->setNetworkProbe([] { return 1; });
        me->ID = 1001;
        me->setName("alice");
        me->setPassword("secret");
        VMWebClientManager::defaultWebClient().setCurrentUserItem(me);
        client->createRoomObject();
        window = std::make_shared<ui::UIWindow>(ui::mainScreenBounds());
        root = std::make_shared<ui::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        leave();
        window.reset();
        root.reset();
        VMWebClientManager::defaultWebClient().setDelegate({});
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        ui::ToastCenter::defaultCenter().reset();
        loop().useVirtualClock(true);
        LiveRoomTest::TearDown();
    }

    // Out of the room and off the peer's connection; the window stays.
    void leave()
    {
        if (room && !room->isReleased())
            room->dismiss();
        client->LogOutRoom();
        EXPECT_TRUE(peer.waitForDisconnect());
        loop().runUntil([] { return false; }, std::chrono::milliseconds(300));
        room.reset();
        root->dismissViewController(false);
        loop().drain();
    }
    // Enters room 42 of anchor 5566 on the peer as a viewer; the peer
    // answers the login with the room state (bit 1 flowers, bit 2 public
    // chat allowed).
    void enter(int stype, const std::string& url = "rtmp://127.0.0.1:1935/live/42", int32_t roomState = 0)
    {
        VMDirectSeedingOpener::ViewerEntry entry;
        entry.entry = {{"roomid", 42}, {"stype", stype}, {"id", 5566}, {"topic", "loopback"},
                       {"url", url},
                       {"ip", nlohmann::json::array({{{"ip", peer.host()}, {"port", peer.port()}, {"isp", 0}}})}};
        auto anchor = std::make_shared<VMUserItem>();
        anchor->ID = 5566;
        anchor->setName("Anchor Lin");
        entry.anchor = anchor;
        room = VMDirectSeedingOpener::openViewerRoom(*root, entry);
        ASSERT_TRUE(room);
        loop().drain();
        const auto login = peer.waitForLogin();
        ASSERT_TRUE(login);
        ASSERT_TRUE(login->ok()) << login->error;
        EXPECT_EQ(login->roomId, 42);
        EXPECT_EQ(login->userId, 1001);
        EXPECT_EQ(login->anchorId, stype == 1 ? 5566 : 0); // a multi-mic room names no anchor
        EXPECT_TRUE(room->loginTipPending());
        ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome", .roomState = roomState}));
        ASSERT_TRUE(loop().runUntil([this] { return room->isLoginRoomSuc(); }, std::chrono::seconds(10))) << "OnLoginRoomSucc";
        EXPECT_FALSE(room->loginTipPending());
    }
    // The user card of a user in the room, opened over the room screen as the
    // room's faces open it; null when none was added to the window.
    std::shared_ptr<VMDirectUserInfoView> openCard(const std::shared_ptr<VMUserItem>& item)
    {
        VMDirectUserInfoOpener::Request request;
        request.parentController = room.get();
        request.isInRoom = true;
        request.item = item;
        VMDirectUserInfoOpener::open(request);
        std::shared_ptr<VMDirectUserInfoView> card;
        for (const auto& view : window->subviews())
            if (auto found = std::dynamic_pointer_cast<VMDirectUserInfoView>(view))
                card = found;
        return card;
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        for (const auto& row : room->coverView()->talkList())
            out.push_back(row.N->attributedText().string());
        return out;
    }

    // The rows of one sender's lines ("7:"), oldest first.
    std::vector<std::string> chatRows(const std::string& sender) const
    {
        std::vector<std::string> chat;
        for (const auto& row : rows())
            if (row.find(sender) != std::string::npos)
                chat.push_back(row);
        return chat;
    }

    peers::RoomServerPeer peer;
    std::shared_ptr<VMRoomWebClientManager> client;
    std::shared_ptr<VMCurrentUserItem> me = std::make_shared<VMCurrentUserItem>();
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<VMDirectSeedingCtrl> room;
};

} // namespace live_room_test
