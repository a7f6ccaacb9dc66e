// The room screen on the real room service and room-server kernel against
// the loopback room server whose port goes silent (every packet dropped by
// nftables in a network of the program's own): the viewer, typing a line,
// sees the loss within a heartbeat period as a dropped connection shows it
// (the toast, the room closes); the line sent then is not shown as said; with
// the port open again the viewer enters the room again. Real clock (TCP's own
// timers decide), bounded waits.
#include "../LiveRoomFixture.h"

#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectSeedingOpener.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "peers/RoomServerPeer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"
#include "room_service/RoomKernelBinding.h"
#include "room_service/VMRoomWebClientManager.h"
#include "support/PrivateNetwork.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The room kernel's heartbeat period, within which the silence must show,
// and as much again for a loaded machine.
constexpr auto kScreenNoticedWithin = 2 * 20s;
constexpr const char* kLostToast = "貌似掉线喽~~";

class RoomScreenDroppedPackets : public live_room_test::LiveRoomTest {
protected:
    void SetUp() override
    {
        if (const auto why = test_support::PrivateNetwork::unavailableReason(); !why.empty())
            GTEST_SKIP() << why;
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
        started = true;
    }
    void TearDown() override
    {
        if (!started)
            return;
        dropped.letThrough();
        if (room && !room->isReleased())
            room->dismiss();
        client->LogOutRoom();
        pause(300ms);
        room.reset();
        root->dismissViewController(false);
        loop().drain();
        window.reset();
        root.reset();
        VMWebClientManager::defaultWebClient().setDelegate({});
        VMWebClientManager::defaultWebClient().setCurrentUserItem(nullptr);
        ui::ToastCenter::defaultCenter().reset();
        loop().useVirtualClock(true);
        LiveRoomTest::TearDown();
    }

    static void pause(std::chrono::milliseconds span)
    {
        loop().runUntil([] { return false; }, span);
    }

    // Opens live room 42 of anchor 5566 on the peer as a viewer; the peer
    // answers the login of its connection `connection` with public chat on.
    void enter(int connection)
    {
        VMDirectSeedingOpener::ViewerEntry entry;
        entry.entry = {{"roomid", 42}, {"stype", 1}, {"id", 5566}, {"topic", "loopback"},
                       {"url", "rtmp://127.0.0.1:1935/live/42"},
                       {"ip", nlohmann::json::array({{{"ip", peer.host()}, {"port", peer.port()}, {"isp", 0}}})}};
        auto anchor = std::make_shared<VMUserItem>();
        anchor->ID = 5566;
        anchor->setName("Anchor Lin");
        entry.anchor = anchor;
        room = VMDirectSeedingOpener::openViewerRoom(*root, entry);
        ASSERT_TRUE(room);
        std::thread watcher([&] {
            if (peer.waitForConnection(10s, connection))
                loop().wake();
        });
        const bool connected = loop().runUntil([&] { return peer.connectionCount() >= connection; }, 10s);
        watcher.join();
        ASSERT_TRUE(connected) << "connection " << connection;
        const auto login = peer.waitForLogin();
        ASSERT_TRUE(login);
        ASSERT_TRUE(login->ok()) << login->error;
        // Room state 3: flowers and public chat allowed.
        ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .roomState = 3}));
        ASSERT_TRUE(loop().runUntil([this] { return room->isLoginRoomSuc(); }, 10s)) << "OnLoginRoomSucc";
    }

    bool rowsShow(const std::string& text) const
    {
        const auto rows = room->coverView()->talkList();
        return std::any_of(rows.begin(), rows.end(),
            [&](const auto& row) { return row.N->attributedText().string().find(text) != std::string::npos; });
    }

    ui::UIView* inputView(const char* tag) const
    {
        return room->coverView()->bottomView()->viewWithTag(ui::stringTag(tag));
    }

    bool started = false;
    peers::RoomServerPeer peer;
    test_support::DroppedTcpPort dropped;
    std::shared_ptr<VMRoomWebClientManager> client;
    std::shared_ptr<VMCurrentUserItem> me = std::make_shared<VMCurrentUserItem>();
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UIViewController> root;
    std::shared_ptr<VMDirectSeedingCtrl> room;
};

} // namespace

TEST_F(RoomScreenDroppedPackets, TheViewerSeesTheSilentRoomLostAndHisLineIsNotShownAsSaid)
{
    ASSERT_NO_FATAL_FAILURE(enter(1));
    pause(1200ms); // the room screen has slid in (moving views take no touches)
    // The viewer is typing a line when the room server goes silent.
    ui::UIView* const hit = ui::UIEvents::tapView(*room->coverView()->chatBtn());
    ASSERT_EQ(hit, room->coverView()->chatBtn()) << (hit ? hit->className() : std::string("nothing"));
    pause(500ms);
    ASSERT_TRUE(room->coverView()->textField()->isFirstResponder());
    ASSERT_TRUE(ui::UIEvents::typeText("said while lost"));

    ASSERT_TRUE(dropped.drop(peer.port())) << dropped.error();
    const auto silentFrom = std::chrono::steady_clock::now();
    ASSERT_TRUE(loop().runUntil([this] { return !room->isLoginRoomSuc(); }, kScreenNoticedWithin))
        << "the silent room was not noticed within " << kScreenNoticedWithin.count() << " s";
    std::cout << "silent room noticed on the screen after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - silentFrom)
                     .count()
              << " ms\n";

    // He sends it in the second before the room closes.
    ASSERT_TRUE(ui::UIEvents::tapView(*inputView("sendBtn")));
    bool shown = false;
    const auto& toasts = ui::ToastCenter::defaultCenter().history();
    const bool told = loop().runUntil(
        [&] {
            shown = shown || rowsShow("said while lost");
            return std::find(toasts.begin(), toasts.end(), kLostToast) != toasts.end();
        },
        10s);
    ASSERT_TRUE(told) << "no \"" << kLostToast << "\" toast";
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "pngs";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(ui::renderPng(*window, dir / "room-lost-in-the-silence.png"));
    ASSERT_TRUE(loop().runUntil(
        [&] {
            shown = shown || rowsShow("said while lost");
            return room->isReleased();
        },
        10s))
        << "the room screen stays";
    EXPECT_FALSE(shown) << "the line said with the room lost is shown as said";
    loop().runUntil([this] { return root->presentedViewController() == nullptr; }, 5s);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(peer.recordCount(peers::rid::Chat), 0u);

    // The port answers again: the viewer opens the room again and is in.
    ASSERT_TRUE(dropped.letThrough()) << dropped.error();
    room.reset();
    ASSERT_NO_FATAL_FAILURE(enter(2));
}

int main(int argc, char** argv)
{
    test_support::PrivateNetwork::enter(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
