// The room screen on the real room service and room-server kernel against
// the loopback room server: a viewer enters through the opener, the login
// reaches the peer, the screen takes the delegate and its login answer
// cancels the tip; the peer's chat lines (Chinese, emoji, blank marks) become
// chat rows in order; a dropped connection closes a multi-mic room's screen
// with its toast; on a real broadcast from nginx-rtmp the window shows the
// stream. Real clock, bounded waits.
#include "LiveRoomFixture.h"
#include "LiveStreamFixture.h"

#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectSeedingOpener.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "peers/RoomServerPeer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"
#include "room_service/RoomKernelBinding.h"
#include "room_service/VMRoomWebClientManager.h"

#include <algorithm>

using namespace std::chrono_literals;
using live_room_test::LiveRoomTest;

namespace {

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
        loop().runUntil([] { return false; }, 300ms);
        room.reset();
        root->dismissViewController(false);
        loop().drain();
    }
    // Enters room 42 of anchor 5566 on the peer as a viewer; the peer
    // answers the login.
    void enter(int stype, const std::string& url = "rtmp://127.0.0.1:1935/live/42")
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
        ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome"}));
        ASSERT_TRUE(loop().runUntil([this] { return room->isLoginRoomSuc(); }, 10s)) << "OnLoginRoomSucc";
        EXPECT_FALSE(room->loginTipPending());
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

// The same lines arrive alike whichever text encoding the server and the
// client agree on: GB18030 before the client's "ISUTF8" switch, UTF-8 after
// it. The peer writes its texts through iconv, not through our converters.
TEST_F(RoomScreenLoopback, ThePeersChineseAndEmojiLinesBecomeRowsInOrder)
{
    const std::vector<std::string> lines = {"大家好，晚上好", "🎉🎉 欢迎欢迎", "送你一朵\x02花"};
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "GB18030");
        if (utf8) {
            platform::UserDefaults::standard().set("ISUTF8", "1");
            peer.setTextEncoding("UTF-8");
        } else {
            platform::UserDefaults::standard().removeObjectForKey("ISUTF8");
            peer.setTextEncoding("GB18030");
        }
        enter(1);
        for (const auto& text : lines)
            ASSERT_TRUE(peer.sendChat({.roomId = 42, .type = 0, .fromUserId = 7, .content = text}));
        ASSERT_TRUE(loop().runUntil([this] { return chatRows("7:").size() >= 3; }, 10s)) << rows().size();
        const auto chat = chatRows("7:");
        ASSERT_EQ(chat.size(), 3u);
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(chat[i], "  7: " + lines[i]);
        leave();
    }
    platform::UserDefaults::standard().removeObjectForKey("ISUTF8");
}

TEST_F(RoomScreenLoopback, ThePeersLinesBecomeRowsInOrder)
{
    enter(1);
    const std::vector<std::string> lines = {"good evening", "welcome, welcome", "a flower\x02for you"};
    for (const auto& text : lines)
        ASSERT_TRUE(peer.sendChat({.roomId = 42, .type = 0, .fromUserId = 7, .content = text}));
    ASSERT_TRUE(loop().runUntil([this] { return chatRows("7:").size() >= 3; }, 10s)) << "rows: " << rows().size();
    const auto chat = chatRows("7:");
    ASSERT_EQ(chat.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(chat[i], "  7: " + lines[i]);
}

TEST_F(RoomScreenLoopback, ADroppedConnectionClosesAMultiMicRoom)
{
    enter(0);
    ASSERT_TRUE(peer.closeConnection());
    ASSERT_TRUE(loop().runUntil([this] { return room->isReleased(); }, 10s)) << "the screen leaves";
    // An earlier toast may still be up on a slow machine: this one waits its turn.
    const auto& shown = ui::ToastCenter::defaultCenter().history();
    EXPECT_TRUE(loop().runUntil(
        [&] { return std::find(shown.begin(), shown.end(), "貌似掉线喽~~") != shown.end(); }, 10s));
    loop().runUntil([this] { return root->presentedViewController() == nullptr; }, 5s);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// The room on a real broadcast: the entry's address is nginx-rtmp's, where
// ffmpeg publishes lavfi's test picture (vertical colour bars over a moving
// gradient); the real network player plays it.
class RoomScreenOnLiveStream : public RoomScreenLoopback {
protected:
    void SetUp() override
    {
        RoomScreenLoopback::SetUp();
        platform::FakeMediaPlayer::uninstall();
        platform::UserDefaults::standard().set("PlayerAudioOutput", "null");
        if (const auto why = stream.start("room42"); !why.empty())
            GTEST_SKIP() << why;
    }

    live_room_test::LiveStream stream;
};

// The placeholder is one soft colour (the blurred stand-in picture); the
// test picture's bars are saturated primaries. Counts pixels of a colour
// near each of red, green and blue in the middle of the window, clear of
// the overlay's bars.
struct Primaries {
    int red = 0, green = 0, blue = 0;
};
Primaries primariesIn(const platform::Image& image)
{
    Primaries found;
    for (int y = image.height() * 3 / 10; y < image.height() * 6 / 10; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const auto p = image.pixel(x, y);
            found.red += p.r > 150 && p.g < 70 && p.b < 70;
            found.green += p.g > 150 && p.r < 70 && p.b < 70;
            found.blue += p.b > 150 && p.r < 70 && p.g < 70;
        }
    return found;
}

TEST_F(RoomScreenOnLiveStream, TheWindowShowsTheStreamNotThePlaceholder)
{
    // The stream is there a moment after nginx took the publish: a room that
    // came too early shows the placeholder and is entered again.
    bool drawn = false;
    for (int attempt = 0; attempt < 3 && !drawn; ++attempt) {
        if (attempt > 0)
            leave();
        enter(1, stream.url());
        ASSERT_TRUE(room->biliVideoView());
        drawn = loop().runUntil(
            [this] {
                const auto& player = room->biliVideoView()->playController();
                return (room->biliVideoView()->isRendered() & 2) != 0 && player && player->fpsInOutput() >= 6;
            },
            10s);
    }
    ASSERT_TRUE(drawn) << "no picture from " << stream.url();
    // The loading animation went with the first picture.
    EXPECT_EQ(room->biliVideoView()->viewWithTag(XXBiliVideoView::kLoadingTag), nullptr);

    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "pngs";
    std::filesystem::create_directories(dir);
    const auto path = dir / "room-on-live-stream.png";
    ASSERT_TRUE(ui::renderPng(*window, path));
    const platform::Image image = ui::renderImage(*window);
    ASSERT_EQ(image.width(), 375);
    const Primaries seen = primariesIn(image);
    const int band = image.width() * (image.height() * 3 / 10) / 100; // 1 % of the middle band
    EXPECT_GT(seen.red, band) << path;
    EXPECT_GT(seen.green, band) << path;
    EXPECT_GT(seen.blue, band) << path;
}

} // namespace
