// The room screen on the real room service and room-server kernel against
// the loopback room server: a viewer enters through the opener, the login
// reaches the peer, the screen takes the delegate and its login answer
// cancels the tip; the peer's chat lines (Chinese, emoji, blank marks) become
// chat rows in order; a dropped connection closes a multi-mic room's screen
// with its toast; on a real broadcast from nginx-rtmp the window shows the
// stream; a tap likes and the answer lights one heart; a kick from the user
// card reaches the peer, and the peer's gift notice, refusal, level change
// and award come back as banners, the alert and the lanes; a viewer of a
// multi-mic room applies for a mic, waits in the peer's queue and is put on
// mic 2, where his camera captures and the circle shows the mic's video.
// Real clock, bounded waits.
#include "support/PresentedFrames.h"
#include "LiveRoomFixture.h"
#include "LiveStreamFixture.h"
#include "RoomScreenLoopbackFixture.h"

#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectSeedingOpener.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "live_room/AdmireAnimationView.h"
#include "live_room/VMDirectGiftCoverView.h"
#include "live_room/VMDirectGiftView.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMDirectUserInfoView.h"
#include "live_room/XXWinningView.h"
#include "live_room/UIXInfoButton.h"
#include "live_room/VMOnMicListView.h"
#include "live_room/LiveRoomPanelServices.h"
#include "model/ModelContext.h"
#include "peers/HttpPeer.h"
#include "peers/ServiceRoutes.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMGiftItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "peers/PeerText.h"
#include "peers/RoomEventRecords.h"
#include "peers/RoomManageRecords.h"
#include "peers/RoomMicRecords.h"
#include "live_room/VMApplyMicReadyView.h"
#include "live_room/XXZovuMediaView.h"
#include "media_service/VMCaptureMedia.h"
#include "media_service/VMMediaWebclientManger.h"
#include "live_room/VMDirectFinishView.h"
#include "live_room/VMDirectReadyView.h"
#include "peers/MediaTools.h"
#include "peers/NginxRtmpServer.h"
#include "platform/media/CameraPreviewView.h"
#include "platform/media/LiveSession.h"
#include "platform/ui/AnimationRegistry.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "web_api/ServerURL.h"
#include "peers/RoomServerPeer.h"
#include "platform/UserDefaults.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITouchSequence.h"
#include "platform/ui/UIWindow.h"
#include "room_service/RoomKernelBinding.h"
#include "room_service/VMRoomWebClientManager.h"

#include <algorithm>
#include <thread>

using namespace std::chrono_literals;
using live_room_test::LiveRoomTest;
using live_room_test::RoomScreenLoopback;

namespace {

// A finger drawn up three fifths of the screen and held still before it lifts:
// past a quarter of the height, so the room screen changes to the next room.
void swipeUpToTheNextRoom(ui::UIWindow& window)
{
    ui::UITouchSequence touch(window, {300, 500});
    for (int step = 1; step <= 10; ++step)
        touch.move({300, 500.0 - 30 * step});
    touch.rest();
    touch.end({300, 200});
}


// The family strip end to end: a viewer in the live room 80001 of the demo
// family's first anchor, on the room server peer, slides out the family from
// the world's list service and taps the second anchor; the room client
// leaves and logs into that anchor's room on the same server.
TEST_F(RoomScreenLoopback, TheFamilyStripTakesTheViewerIntoAnotherAnchorsRoom)
{
    auto world = std::make_shared<peers::ServiceWorld>();
    world->setRoomServer(peer.host(), peer.port());
    peers::HttpPeer services;
    services.serve(peers::serviceRoutes(world));
    VMWebClientManager::defaultWebClient().setListServiceHost(services.url("/"));
    model::setImageHost("http://127.0.0.1:" + std::to_string(services.port()));
    LiveRoomPanelServices::install(nullptr);

    VMTempData::instance().isMine = false;
    VMTempData::instance().iRoomType = true;
    VMDirectSeedingOpener::ViewerEntry entry;
    entry.entry = {{"roomid", 80001}, {"stype", 1}, {"id", 2001}, {"familyid", 7}, {"url", "rtmp://127.0.0.1:1935/live/42"},
                   {"ip", nlohmann::json::array({{{"ip", peer.host()}, {"port", peer.port()}, {"isp", 0}}})}};
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = 2001;
    anchor->setName("Anchor Lin");
    anchor->familyID = 7;
    entry.anchor = anchor;
    room = VMDirectSeedingOpener::openViewerRoom(*root, entry);
    ASSERT_TRUE(room);
    loop().drain();
    const auto first = peer.waitForLogin();
    ASSERT_TRUE(first && first->ok());
    EXPECT_EQ(first->roomId, 80001);
    ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome"}));
    ASSERT_TRUE(loop().runUntil([this] { return room->isLoginRoomSuc(); }, 10s));
    room->OnUserListRefresh(); // the room's audience: the screen may change rooms
    ASSERT_TRUE(loop().runUntil([this] { return room->isCanChange(); }, 10s));

    const auto cover = room->coverView();
    ASSERT_TRUE(loop().runUntil([&] { return cover->zovuMicListButton() && !cover->zovuMicListButton()->isHidden()
                                             && cover->zovuMicListButton()->presentationAlpha() == 1; }, 10s));
    loop().runUntil([] { return false; }, 1200ms); // the screen has slid in: moving views take no taps
    ASSERT_EQ(ui::UIEvents::tapView(*cover->zovuMicListButton()), cover->zovuMicListButton());
    VMOnMicListView& strip = *cover->onMicList();
    ASSERT_TRUE(loop().runUntil([&] { return strip.dataArray().size() == 4
                                             && cover->micListBkView()->presentationAlpha() == 1; }, 10s))
        << strip.dataArray().size() << " anchors after " << services.count("/cgi-bin/get_anchor_list.fcgi")
        << " requests; strip alpha " << cover->micListBkView()->presentationAlpha();
    window->layoutIfNeeded();
    UIXInfoButton* mei = nullptr;
    for (const auto& cell : strip.collectionView().visibleCells())
        if (auto* head = dynamic_cast<UIXInfoButton*>(cell->contentView().viewWithTag(VMOnMicListView::kHeadTag)))
            if (const auto* user = std::any_cast<std::shared_ptr<VMUserItem>>(&head->info()); user && (*user)->ID == 2002)
                mei = head;
    ASSERT_NE(mei, nullptr);
    ASSERT_TRUE(ui::UIEvents::tapView(*mei));

    ASSERT_TRUE(loop().runUntil([&] { return strip.curUserID() == 2002; }, 10s))
        << services.count("/cgi-bin/anchor_detail.fcgi") << " checks; can change " << room->isCanChange();
    // The new login leaves from the screen's worker once the main loop has run its 0.1 s wait.
    std::optional<peers::RoomLogin> second;
    ASSERT_TRUE(loop().runUntil([&] { return (second = peer.waitForLogin(20ms)).has_value(); }, 15s));
    ASSERT_TRUE(second->ok()) << second->error;
    EXPECT_EQ(second->roomId, 80002);
    EXPECT_EQ(second->anchorId, 2002);
    EXPECT_EQ(second->userId, 1001);

    VMWebClientManager::defaultWebClient().setListServiceHost("");
    model::setImageHost("");
}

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

    // The anchor's name runs through its pill over the stream (a wide name
    // is a marquee): seen inside the pill's name box, not off to its left.
    auto* name = room->coverView()->otherNameLabel();
    auto* box = room->coverView()->nameContainer();
    EXPECT_EQ(name->text(), "Anchor Lin");
    EXPECT_TRUE(loop().runUntil(
        [&] {
            const ui::Rect shown = name->presentationFrame();
            return std::min(shown.maxX(), box->bounds().width()) - std::max(shown.x(), 0.0) >= 10;
        },
        5s))
        << name->presentationFrame().x();
}

// The room's users and gifts as the room would have them, for the panels.
class RoomPanelsLoopback : public RoomScreenLoopback {
protected:
    void SetUp() override
    {
        RoomScreenLoopback::SetUp();
        // The card's and the panel's web calls fail at once rather than going out.
        ServerURL::setApiHost("http://127.0.0.1:1/");
        VMDirectUserInfoView::installAsOpener();
    }
    void TearDown() override
    {
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        for (const auto& view : std::vector(window->subviews()))
            if (dynamic_cast<VMDirectUserInfoView*>(view.get()))
                view->removeFromSuperview();
        VMDirectUserInfoOpener::setDefaultOpener({});
        ServerURL::setApiHost("");
        RoomScreenLoopback::TearDown();
    }
    static void wait(std::chrono::milliseconds time) { loop().runUntil([] { return false; }, time); }
    std::shared_ptr<VMUserItem> addUser(int64_t id, const std::string& name)
    {
        auto user = std::make_shared<VMUserItem>();
        user->ID = id;
        user->setName(name);
        me->currentRoomItem()->addUserItem(user);
        return user;
    }
    std::shared_ptr<VMGiftItem> stockTheGifts()
    {
        auto roomItem = me->currentRoomItem();
        auto recent = std::make_shared<VMSourceGiftCategoryItem>();
        auto category = std::make_shared<VMSourceGiftCategoryItem>();
        category->ID = 1;
        auto heart = std::make_shared<VMGiftItem>();
        heart->ID = 2;
        heart->name = "Heart";
        heart->price = 10;
        heart->unit = "pcs";
        category->giftList.push_back(heart);
        std::scoped_lock hold(roomItem->giftListLock);
        roomItem->sourceGiftList = {recent, category};
        return heart;
    }
    size_t rowsWith(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& row : rows())
            n += row.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(RoomPanelsLoopback, ATapLikesAndThePeersAnswerLightsOneHeart)
{
    enter(1);
    // Past the screen's presentation (no touches meanwhile) and the like gate of any earlier screen.
    wait(1000ms);
    const size_t before = room->zanView()->baseView()->subviews().size();
    ui::UIEvents::tap(*window, ui::Point{200, 300});
    const auto like = peer.waitForRecord(peers::rid::Like);
    ASSERT_TRUE(like) << "the like reaches the room server";
    EXPECT_EQ(peers::decodeLike(like->bytes), 1001);
    ASSERT_TRUE(peer.sendRecord(peers::encodeLike(1001)));
    ASSERT_TRUE(loop().runUntil([this] { return rowsWith("点亮了爱心") > 0; }, 10s));
    wait(500ms);
    EXPECT_EQ(rowsWith("点亮了爱心"), 1u);
    EXPECT_EQ(room->zanView()->baseView()->subviews().size(), before + 1);
    // No second like went out for the one tap.
    EXPECT_FALSE(peer.waitForRecord(peers::rid::Like, 300ms));
}

TEST_F(RoomPanelsLoopback, AKickFromTheUserCardReachesTheRoomServerAsOperation14)
{
    enter(0);
    me->power = 40;
    auto carol = addUser(3003, "carol");
    const auto card = openCard(carol);
    ASSERT_TRUE(card);
    wait(700ms);
    auto* kick = card->viewWithTag(10011);
    ASSERT_NE(kick, nullptr) << "the management bar";
    // The card takes no touches while it pops in, which a loaded machine stretches.
    std::optional<peers::RoomServerPeer::Record> record;
    for (int i = 0; i < 20 && !record; ++i) {
        ui::UIEvents::tapView(*kick);
        loop().drain();
        record = peer.waitForRecord(peers::rid::ManageUser, 500ms);
        if (!record)
            wait(200ms);
    }
    ASSERT_TRUE(record);
    const auto manage = peers::decodeManageUser(record->bytes);
    ASSERT_TRUE(manage);
    EXPECT_EQ(manage->type, 14);
    EXPECT_EQ(manage->userId, 1001);
    EXPECT_EQ(manage->targetUserId, 3003);
    // The text travels in the client's current encoding: GB18030 until its
    // "ISUTF8" switch is on.
    const auto text = VMUitily::defaultUitily().isUseUTF8String()
        ? manage->text
        : peers::convertText(manage->text, "GB18030", "UTF-8").value_or(manage->text);
    EXPECT_EQ(text, "看你不爽~~");
}

TEST_F(RoomPanelsLoopback, AGiftFromThePanelAndWhatTheRoomServerSaysOfIt)
{
    enter(1);
    auto anchor = addUser(5566, "Anchor Lin");
    stockTheGifts();
    me->setUserBalance(100);
    wait(1000ms);
    ASSERT_TRUE(ui::UIEvents::tapView(*room->coverView()->giftBtn()));
    wait(500ms);
    const auto panel = room->coverView()->giftView();
    ASSERT_TRUE(panel);
    ASSERT_FALSE(panel->viewArray().empty());
    // The balance as the room tells it (the account's own web call fails here).
    me->setUserBalance(100);
    room->OnBalanceNotify();
    // The panel opens with its first gift chosen, once; a tap on that cell
    // would step the count to 11, past the balance.
    ASSERT_TRUE(ui::UIEvents::tapView(*panel->submitBtn()));

    const auto record = peer.waitForRecord(peers::rid::SendGift);
    ASSERT_TRUE(record) << "record 5523; balance " << me->userBalance() << ", alerts "
                        << ui::UIAlertView::visibleAlerts().size();
    const auto send = peers::decodeSendGift(record->bytes);
    ASSERT_TRUE(send);
    EXPECT_EQ(send->userId, 1001);
    EXPECT_EQ(send->toUserId, 5566);
    EXPECT_EQ(send->giftId, 2);
    EXPECT_EQ(send->count, 1);

    // Too little balance on the server's books: the alert.
    ASSERT_TRUE(peer.sendRecord(peers::encodeSendGiftResult(*send, 15)));
    ASSERT_TRUE(loop().runUntil([] { return !ui::UIAlertView::visibleAlerts().empty(); }, 10s));
    ui::UIAlertView::visibleAlerts().front()->dismissWithClickedButtonIndex(0, false);

    // The room's gift notice: a banner.
    ASSERT_TRUE(peer.sendRecord(peers::encodeGiftNoticeWithType({.fromUserId = 1001,
                                                                 .toUserId = 5566,
                                                                 .giftId = 2,
                                                                 .giftName = "Heart",
                                                                 .count = 10,
                                                                 .fromName = "alice",
                                                                 .toName = "Anchor Lin"})));
    ASSERT_TRUE(loop().runUntil([this] { return !room->giftViews().empty(); }, 10s)) << "a gift banner";

    // A level change the room celebrates: the level-up lane.
    ASSERT_TRUE(peer.sendRecord(
        peers::encodeLevelChange({.userId = 5566, .name = "Anchor Lin", .base = 2, .level = 3, .type = 2, .effect = 1})));
    ASSERT_TRUE(loop().runUntil([this] { return !room->coverView()->levelupZovuIsEnd(); }, 10s)) << "the lane";
    EXPECT_FALSE(room->coverView()->levelupZovuView()->isHidden());

    // A lucky gift's award: its small banner follows in the same lane.
    ASSERT_TRUE(peer.sendRecord(peers::encodeAwardNotice(
        {.mark = 1, .userId = 1001, .userName = "alice", .giftId = 2, .awards = {{.count = 1, .times = 50}}})));
    ASSERT_TRUE(loop().runUntil(
        [this] {
            auto* banner = dynamic_cast<XXWinningView*>(room->coverView()->viewWithTag(ui::stringTag("winning")));
            return banner && banner->label() && !banner->isHidden();
        },
        10s))
        << "the award banner";
    auto* banner = dynamic_cast<XXWinningView*>(room->coverView()->viewWithTag(ui::stringTag("winning")));
    EXPECT_EQ(banner->label()->text(), "恭喜!alice中50倍大奖");
    (void)anchor;
}

// A viewer of a multi-mic room on the mics as the room server runs them:
// the speakers, mics and queue are the peer's records, the apply goes out
// through the real room service and kernel, the capture is the real one on
// the synthetic camera.
class RoomMicsLoopback : public RoomScreenLoopback {
protected:
    void SetUp() override
    {
        RoomScreenLoopback::SetUp();
        platform::UserDefaults::standard().set("MediaCaptureSource", "synthetic");
        me->bAuth = true;
    }
    void TearDown() override
    {
        for (const auto& view : std::vector(window->subviews()))
            if (dynamic_cast<VMApplyMicReadyView*>(view.get()))
                view->removeFromSuperview();
        RoomScreenLoopback::TearDown();
        VMCaptureMedia::defaultCaptureMedia().stopCapture();
        platform::UserDefaults::standard().removeObjectForKey("MediaCaptureSource");
    }
    static void wait(std::chrono::milliseconds time) { loop().runUntil([] { return false; }, time); }
    std::string buttonImage() const
    {
        const auto image = room->coverView()->applyMicBtn()->imageForState(ui::ControlStateNormal);
        return image ? image->name() : "";
    }
    std::shared_ptr<VMApplyMicReadyView> sheet() const
    {
        for (const auto& child : window->subviews())
            if (auto found = std::dynamic_pointer_cast<VMApplyMicReadyView>(child))
                return found;
        return nullptr;
    }
    void tapCentre(ui::UIView& view)
    {
        const ui::Rect f = view.convertRectTo(view.bounds(), nullptr);
        ui::UIEvents::tap(*window, ui::Point{f.midX(), f.midY()});
        loop().drain();
    }
    bool toasted(const std::string& text, std::chrono::milliseconds within = 10s)
    {
        const auto& shown = ui::ToastCenter::defaultCenter().history();
        return loop().runUntil([&] { return std::find(shown.begin(), shown.end(), text) != shown.end(); }, within);
    }
    // Mics 0, 1 and 2 of 432 x 768, and who speaks on each (0: free).
    void sendMics(const std::vector<int64_t>& speakers)
    {
        std::vector<peers::MicEntry> mics;
        std::vector<peers::Speaker> list;
        for (size_t i = 0; i < speakers.size(); ++i) {
            mics.push_back({.micIndex = int16_t(i), .sizeType = 5});
            list.push_back({.micIndex = uint8_t(i), .speakerId = speakers[i]});
        }
        ASSERT_TRUE(peer.sendRecord(peers::encodeMicList(mics)));
        ASSERT_TRUE(peer.sendRecord(peers::encodeSpeakerList(list)));
    }
    // Read under the room's mic lock: the room service writes the speakers
    // on the kernel's thread.
    static uint64_t speakerOfMic(int32_t index)
    {
        const auto speaker = model::currentRoom()->speakerOfMic(index);
        return speaker ? uint64_t(speaker->ID) : 0;
    }
};

TEST_F(RoomMicsLoopback, AViewerAppliesQueuesAndIsPutOnMicTwoWhereTheCircleShowsItsVideo)
{
    enter(0);
    ASSERT_TRUE(peer.sendRecord(peers::encodeLiveUserList(
        {{1001, "alice", 3}, {7001, "Host Wen", 1}, {5001, "carol", 2}})));
    sendMics({0, 7001, 5001});
    // Carol on mic 2: her circle at the right.
    ASSERT_TRUE(loop().runUntil([this] { return room->mediaViewWithIndex(2) != nullptr; }, 10s)) << "mic 2's view";
    EXPECT_EQ(speakerOfMic(1), 7001u);
    EXPECT_EQ(speakerOfMic(2), 5001u);
    EXPECT_TRUE(room->panAttached());
    EXPECT_FALSE(VMCaptureMedia::defaultCaptureMedia().isSeesioning());

    // The mic button, its sheet, the confirm: the apply reaches the room server.
    ui::UIButton* button = room->coverView()->applyMicBtn();
    ASSERT_FALSE(button->isHidden());
    EXPECT_EQ(buttonImage(), "room_plus");
    wait(1000ms); // past the screen's presentation, which takes no touches
    tapCentre(*button);
    ASSERT_TRUE(loop().runUntil([this] { return sheet() != nullptr; }, 5s)) << "the apply sheet";
    EXPECT_EQ(sheet()->upperButton()->titleForState(ui::ControlStateNormal), "开始上麦");
    wait(500ms); // the sheet slides up
    tapCentre(*sheet()->upperButton());
    const auto apply = peer.waitForRecord(peers::rid::ApplyMic);
    ASSERT_TRUE(apply) << "5340 reaches the peer";
    EXPECT_EQ(peers::decodeUserOnly(apply->bytes, peers::rid::ApplyMic), 1001);

    // Every mic is taken: the server queues him, first in line.
    ASSERT_TRUE(peer.sendRecord(peers::encodeApplyMicResult(1001, 1)));
    EXPECT_TRUE(toasted("排麦成功"));
    ASSERT_TRUE(peer.sendRecord(peers::encodeMicQueue({1001})));
    EXPECT_TRUE(toasted(VMDirectCoverView::kNextOnMicText));
    ASSERT_TRUE(loop().runUntil([] { return model::currentRoom()->isInMicOrderList(1001); }, 10s));
    loop().drain();
    EXPECT_EQ(buttonImage(), "room_del");

    // Carol leaves mic 2 and he takes it: his camera captures, he cannot swipe away.
    ASSERT_TRUE(peer.sendRecord(peers::encodeMicQueue({})));
    sendMics({0, 7001, 1001});
    ASSERT_TRUE(loop().runUntil([] { return VMCaptureMedia::defaultCaptureMedia().isSeesioning(); }, 10s))
        << "the capture starts";
    ASSERT_TRUE(loop().runUntil([this] { return buttonImage() == "room_onMic"; }, 10s)) << buttonImage();
    EXPECT_EQ(speakerOfMic(2), 1001u);
    EXPECT_FALSE(room->panAttached());
    ASSERT_TRUE(loop().runUntil(
        [this] {
            const auto view = room->mediaViewWithIndex(2);
            return view && view->micInfoItem() && view->micInfoItem()->micIndex == 2;
        },
        10s))
        << "mic 2's circle";

    // Mic 2's video from the engine's thread: a green picture in the circle.
    std::vector<uint8_t> green(size_t(432) * 768 * 3);
    for (size_t i = 0; i < green.size(); i += 3)
        green[i + 1] = 220;
    std::thread engine([&] {
        VMMediaWebclientManger::defaultWebClient().playMicVideo(reinterpret_cast<const char*>(green.data()),
                                                                 int32_t(green.size()), 2, 432, 768);
    });
    engine.join();
    const auto circle = room->mediaViewWithIndex(2);
    ASSERT_TRUE(circle);
    ASSERT_TRUE(loop().runUntil([&] { return circle->width() == 432; }, 10s)) << "the frame reached the view";
    wait(400ms); // the placeholder fades out in 0.2 s
    const std::string tree = ui::dumpTree(*circle->superview());
    EXPECT_NE(tree.find("XXZovuMediaView"), std::string::npos) << tree;

    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "pngs";
    std::filesystem::create_directories(dir);
    const auto path = dir / "room-viewer-on-mic-2.png";
    ASSERT_TRUE(ui::renderPng(*window, path));
    const platform::Image image = ui::renderImage(*window);
    const ui::Rect box = circle->superview()->convertRectTo(circle->superview()->bounds(), nullptr);
    const auto centre = image.pixel(int(box.midX()), int(box.midY()));
    EXPECT_GT(centre.g, 180) << path;
    EXPECT_LT(centre.r, 60) << path;
    EXPECT_LT(centre.b, 60) << path;
    // Outside the circle (its corner), not the mic's picture.
    const auto corner = image.pixel(int(box.x()) + 2, int(box.y()) + 2);
    EXPECT_FALSE(corner.g > 180 && corner.r < 60 && corner.b < 60) << path;
}

} // namespace

namespace {

// A viewer of a live room drags the picture up: the peer sees the old room
// left and the login into the next room of his list, and the player of the
// fresh screen pulls that room's stream.
TEST_F(RoomScreenLoopback, ASwipeUpLeavesTheRoomAndLogsIntoTheNextOne)
{
    enter(1);
    loop().runUntil([] { return false; }, 800ms); // the screen slides in
    // The next room of the list the viewer came from (the list's answer
    // itself is the room-list screen's business).
    me->roomInfoList = nlohmann::json::array(
        {{{"roomid", "43"}, {"stype", 1}, {"id", "6677"}, {"name", "Anchor%20Mei"}, {"phid", 2},
          {"url", "rtmp://127.0.0.1:1935/live/43"},
          {"ip", nlohmann::json::array({{{"ip", peer.host()}, {"port", peer.port()}, {"isp", 0}}})}}});
    const size_t playersBefore = players().size();

    swipeUpToTheNextRoom(*window);
    EXPECT_FALSE(room->isCanChange());
    EXPECT_TRUE(peer.waitForDisconnect()) << "the old room is left at once";

    ASSERT_TRUE(loop().runUntil([this] { return peer.recordCount(peers::rid::RoomLogin) >= 2; }, 10s));
    const auto login = peer.waitForLogin();
    ASSERT_TRUE(login);
    ASSERT_TRUE(login->ok()) << login->error;
    EXPECT_EQ(login->roomId, 43);
    EXPECT_EQ(login->userId, 1001);
    EXPECT_EQ(login->anchorId, 6677);
    ASSERT_TRUE(loop().runUntil([this] { return room->roomIPInfo().value("roomid", std::string()) == "43"; }, 10s));
    ASSERT_GT(players().size(), playersBefore);
    EXPECT_EQ(players().back()->url(), "rtmp://127.0.0.1:1935/live/43");
    EXPECT_TRUE(room->loginTipPending());
    ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome"}));
    ASSERT_TRUE(loop().runUntil([this] { return room->isLoginRoomSuc(); }, 10s)) << "the new room's login answered";
    EXPECT_FALSE(room->loginTipPending());
}

// The anchor's broadcast end to end: from the pre-live panel the room is
// allocated by the services peer, the owner login on the room-server peer is
// answered with the room ready and a push URL on a recording nginx-rtmp, the
// real capture pushes the synthetic camera and microphone there, and the
// close three seconds later shows the figures the room server sent on the
// finish panel. Debian's ffprobe reads what nginx recorded.
class AnchorBroadcastLoopback : public RoomScreenLoopback {
protected:
    void SetUp() override
    {
        RoomScreenLoopback::SetUp();
        if (IsSkipped())
            return;
        if (!peers::programInPath("ffprobe"))
            GTEST_SKIP() << "ffprobe is not installed";
        if (!nginx.start())
            GTEST_SKIP() << "nginx-rtmp: " << nginx.error();
        platform::UserDefaults::standard().set("MediaCaptureSource", "synthetic");
        world->setRoomServer(peer.host(), peer.port());
        services.serve(peers::serviceRoutes(world));
        VMWebClientManager::defaultWebClient().setListServiceHost(services.url("/"));
        me->zorpToken = world->tokenOf(1001);
    }
    void TearDown() override
    {
        VMCaptureMedia::defaultCaptureMedia().stopCapture();
        VMWebClientManager::defaultWebClient().setListServiceHost("");
        platform::UserDefaults::standard().removeObjectForKey("MediaCaptureSource");
        RoomScreenLoopback::TearDown();
    }

    peers::NginxRtmpServer nginx;
    std::shared_ptr<peers::ServiceWorld> world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer services;
};

// The capture's picture: the synthetic camera's colour bars, drawn in the
// view the screen handed the capture as its preview.
std::shared_ptr<platform::CameraPreviewView> cameraPicture(VMDirectSeedingCtrl& room)
{
    const auto& preview = room.preView();
    if (!preview || preview->subviews().empty())
        return nullptr;
    return std::dynamic_pointer_cast<platform::CameraPreviewView>(preview->subviews().front());
}

// Before going live the anchor sees himself: the camera's picture lies
// behind the pre-live panel (over the blurred photo, under the panel).
TEST_F(AnchorBroadcastLoopback, ThePreLivePanelLiesOverTheCamerasPicture)
{
    room = VMDirectSeedingOpener::openAnchorRoom(*root);
    ASSERT_TRUE(room);
    ASSERT_TRUE(loop().runUntil([this] { return room->readyView() != nullptr; }, 10s));
    // At rest, once the screen has slid in.
    const ui::UIView* start = room->readyView()->startButton();
    const auto sliding = [start] {
        for (const ui::UIView* v = start; v; v = v->superview())
            if (ui::AnimationRegistry::shared().blocksTouches(v))
                return true;
        return false;
    };
    ASSERT_TRUE(loop().runUntil([&] { return !sliding(); }, 10s));
    ASSERT_TRUE(room->preView());
    EXPECT_EQ(VMCaptureMedia::defaultCaptureMedia().preView(), room->preView());
    const auto picture = cameraPicture(*room);
    ASSERT_TRUE(picture) << "the camera's picture lies behind the preview's own views";
    ASSERT_TRUE(loop().runUntil([&] { return picture->slot()->picturesPut() >= 3; }, 10s));
    // The panel is over the screen's picture.
    const auto& layers = room->view().subviews();
    const auto at = [&](const ui::UIView* v) {
        return std::find_if(layers.begin(), layers.end(), [v](const auto& l) { return l.get() == v; }) - layers.begin();
    };
    EXPECT_LT(at(room->preView()->superview()), at(room->readyView().get()));

    window->layoutIfNeeded();
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "pngs";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(ui::renderPng(*window, dir / "anchor-ready-on-camera.png"));
    const platform::Image image = ui::renderImage(*window);
    const Primaries seen = primariesIn(image);
    const int band = image.width() * (image.height() * 3 / 10) / 100;
    EXPECT_GT(seen.red, band);
    EXPECT_GT(seen.green, band);
    EXPECT_GT(seen.blue, band);
}

TEST_F(AnchorBroadcastLoopback, FromThePanelToTheFinishPanelWithNginxRecordingH264AndAac)
{
    room = VMDirectSeedingOpener::openAnchorRoom(*root);
    ASSERT_TRUE(room);
    ASSERT_TRUE(loop().runUntil([this] { return room->readyView() != nullptr; }, 10s));
    auto panel = room->readyView();
    ui::UIButton* start = panel->startButton();
    // The screen slides in first: a moving button takes no tap.
    ASSERT_TRUE(loop().runUntil([&] { return ui::UIEvents::tapView(*start) == start; }, 10s));

    ASSERT_TRUE(loop().runUntil([&] { return services.count("/cgi-bin/allocate_room.fcgi") >= 1; }, 10s));
    std::optional<peers::OwnerLogin> login;
    ASSERT_TRUE(loop().runUntil([&] { return (login = peer.waitForOwnerLogin(20ms)).has_value(); }, 15s));
    ASSERT_TRUE(login->ok()) << login->error;
    EXPECT_EQ(login->userId, 1001);
    EXPECT_EQ(login->token, world->tokenOf(1001));
    EXPECT_EQ(login->theme, "alice开播啦");
    EXPECT_EQ(services.count("/cgi-bin/allocate_room.fcgi"), 1u);
    EXPECT_EQ(panel->superview(), nullptr) << "the granted room removes the panel";

    ASSERT_TRUE(peer.sendOwnerLoginResult({.userId = 1001, .result = 0, .avsToken = 77}));
    ASSERT_TRUE(loop().runUntil([this] { return room->isLoginRoomSuc(); }, 10s));
    ASSERT_TRUE(peer.waitForRecord(peers::rid::OwnerReady));
    ASSERT_TRUE(peer.sendRecord(peers::encodeOwnerReadyResult(0)));
    // The room-ready answer reaches the screen (avsAndMicReady); the push URL then goes to the capture.
    const std::string stream = "91001";
    ASSERT_TRUE(peer.sendPushUrl(nginx.url(stream)));

    // Three seconds of broadcast, by what the session pushed.
    auto* session = VMCaptureMedia::defaultCaptureMedia().liveSession();
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(loop().runUntil(
        [&] { return session->videoFramesPushed() >= 3 * 16 && session->audioFramesPushed() >= 3 * 44100 / 1024; },
        120s))
        << session->videoFramesPushed() << " video and " << session->audioFramesPushed() << " audio frames\n"
        << nginx.errorLog();
    // Live, the anchor still sees his camera behind the overlay (the screen
    // itself, under the share's answer).
    window->layoutIfNeeded();
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "pngs";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(ui::renderPng(room->view(), dir / "anchor-live-on-camera.png"));
    const platform::Image live = ui::renderImage(room->view());
    const Primaries seen = primariesIn(live);
    const int band = live.width() * (live.height() * 3 / 10) / 100;
    EXPECT_GT(seen.red, band);
    EXPECT_GT(seen.green, band);
    EXPECT_GT(seen.blue, band);

    ui::UIButton* close = room->closeBtn().get();
    ASSERT_FALSE(close->isHidden());
    ASSERT_EQ(ui::UIEvents::tapView(*close), close);
    std::optional<peers::RoomServerPeer::Record> request;
    ASSERT_TRUE(loop().runUntil([&] { return (request = peer.waitForRecord(peers::rid::FiguresRequest, 20ms)).has_value(); }, 10s));
    ASSERT_TRUE(peer.sendRecord(peers::encodeBroadcastFigures(
        {.audience = "128", .money = "5200", .relation = "0", .newFans = "6"})));
    ASSERT_TRUE(loop().runUntil([this] { return room->finishView() && room->finishView()->superview(); }, 10s));
    const auto finish = room->finishView();
    EXPECT_TRUE(finish->isMine());
    EXPECT_EQ(finish->seeLabel()->text(), "128");
    EXPECT_EQ(finish->moneyLabel()->text(), "5200");
    EXPECT_EQ(finish->fansLabel()->text(), "6");
    EXPECT_TRUE(peer.waitForDisconnect()) << "the room login ends with the broadcast";

    // Back from the finish panel: the push ends and nginx closes its recording.
    ASSERT_EQ(ui::UIEvents::tapView(*finish->backButton()), finish->backButton());
    ASSERT_TRUE(loop().runUntil([&] { return nginx.waitForRecording(stream, 20ms); }, 30s)) << nginx.errorLog();
    room.reset();

    const auto probe = peers::ffprobeJson(nginx.recordingPath(stream).string(), {"-show_streams"});
    ASSERT_EQ(probe.exitCode, 0) << probe.output;
    const auto json = nlohmann::json::parse(probe.output, nullptr, false);
    ASSERT_TRUE(json.contains("streams")) << probe.output;
    nlohmann::json video, audio;
    for (const auto& s : json["streams"]) {
        if (s.value("codec_type", "") == "video")
            video = s;
        if (s.value("codec_type", "") == "audio")
            audio = s;
    }
    ASSERT_TRUE(video.is_object()) << probe.output;
    ASSERT_TRUE(audio.is_object()) << probe.output;
    EXPECT_EQ(video.value("codec_name", ""), "h264");
    EXPECT_EQ(video.value("width", 0), 432);
    EXPECT_EQ(video.value("height", 0), 768);
    EXPECT_EQ(video.value("r_frame_rate", ""), "16/1");
    EXPECT_EQ(audio.value("codec_name", ""), "aac");
}

} // namespace

namespace {

// A viewer's swipe end to end on the demo world: the services peer lists the
// world's live rooms (room 1, then room 2) with their pull addresses on a
// real nginx-rtmp that ffmpeg publishes to, the room-server peer takes the
// logins, and the real network player of the screen built for room 2 plays.
class ViewerSwipeOnLiveStream : public RoomScreenLoopback {
protected:
    void SetUp() override
    {
        RoomScreenLoopback::SetUp();
        if (IsSkipped())
            return;
        platform::FakeMediaPlayer::uninstall();
        platform::UserDefaults::standard().set("PlayerAudioOutput", "null");
        // The world's rooms all pull "<base>demo", as the sandbox publishes one stream.
        if (const auto why = stream.start("demo"); !why.empty())
            GTEST_SKIP() << why;
        world->setRoomServer(peer.host(), peer.port());
        world->setPullBase(stream.url().substr(0, stream.url().size() - 4));
        services.serve(peers::serviceRoutes(world));
        ServerURL::setAppHost(services.url("/"));
        model::setImageHost("http://127.0.0.1:" + std::to_string(services.port()));
    }
    void TearDown() override
    {
        ServerURL::setAppHost("");
        model::setImageHost("");
        RoomScreenLoopback::TearDown();
    }
    // The screen's current player has drawn the stream, several frames of it.
    bool playing() const
    {
        const auto video = room->biliVideoView();
        if (!video)
            return false;
        const auto& player = video->playController();
        return (video->isRendered() & 2) != 0 && player && player->fpsInOutput() >= 6;
    }

    live_room_test::LiveStream stream;
    std::shared_ptr<peers::ServiceWorld> world = std::make_shared<peers::ServiceWorld>();
    peers::HttpPeer services;
};

TEST_F(ViewerSwipeOnLiveStream, FromDemoRoomOneToRoomTwoThePeerSeesBothLoginsAndRoomTwoPlays)
{
    const auto rooms = world->rooms();
    ASSERT_GE(rooms.size(), 2u);
    const nlohmann::json first = peers::roomEntry(*world, rooms[0]);
    const nlohmann::json second = peers::roomEntry(*world, rooms[1]);
    ASSERT_EQ(first.value("stype", 0), 1);
    ASSERT_EQ(second.value("stype", 0), 1);

    VMTempData::instance().isMine = false;
    VMTempData::instance().iRoomType = true;
    VMDirectSeedingOpener::ViewerEntry entry;
    entry.entry = first;
    auto anchor = std::make_shared<VMUserItem>();
    anchor->ID = first.value("id", int64_t(0));
    anchor->setName(first.value("name", std::string()));
    entry.anchor = anchor;
    room = VMDirectSeedingOpener::openViewerRoom(*root, entry);
    ASSERT_TRUE(room);
    loop().drain();
    const auto login1 = peer.waitForLogin();
    ASSERT_TRUE(login1 && login1->ok());
    EXPECT_EQ(login1->roomId, rooms[0].id);
    ASSERT_TRUE(peer.sendLoginReply({.token = 9, .type = 0, .salutatory = "welcome"}));
    ASSERT_TRUE(loop().runUntil([this] { return room->isLoginRoomSuc(); }, 10s));
    room->OnUserListRefresh(); // the room's audience: the screen may change rooms
    // The screen found room 1 first in the world's list, with room 2 after it.
    ASSERT_TRUE(loop().runUntil([this] { return room->currentRoomIndex() == 1 && room->isCanChange(); }, 15s))
        << services.count("/frontend/web/index.php") << " list requests";
    ASSERT_TRUE(loop().runUntil([this] { return playing(); }, 20s)) << "room 1 never played " << stream.url();
    loop().runUntil([] { return false; }, 300ms); // the screen has slid in: moving views take no touches

    const std::weak_ptr<platform::MediaPlayer> firstPlayer = room->biliVideoView()->playController();
    swipeUpToTheNextRoom(*window);
    EXPECT_FALSE(room->isCanChange());
    EXPECT_TRUE(peer.waitForDisconnect()) << "room 1 is left at once";

    ASSERT_TRUE(loop().runUntil([this] { return peer.recordCount(peers::rid::RoomLogin) >= 2; }, 15s));
    const auto login2 = peer.waitForLogin();
    ASSERT_TRUE(login2);
    ASSERT_TRUE(login2->ok()) << login2->error;
    EXPECT_EQ(login2->roomId, rooms[1].id);
    EXPECT_EQ(login2->anchorId, rooms[1].anchorId);
    EXPECT_EQ(login2->userId, 1001);
    ASSERT_TRUE(peer.sendLoginReply({.token = 10, .type = 0, .salutatory = "welcome"}));
    ASSERT_TRUE(loop().runUntil([this] { return room->isLoginRoomSuc(); }, 10s));
    EXPECT_EQ(room->currentRoomIndex(), 2);

    // A fresh player on room 2's address, drawing its pictures.
    ASSERT_TRUE(loop().runUntil(
        [&] {
            const auto video = room->biliVideoView();
            return video && video->playController() && video->playController() != firstPlayer.lock()
                   && video->url() == second.value("url", std::string()) && playing();
        },
        20s))
        << "room 2 never played";
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "pngs";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(ui::renderPng(*window, dir / "room-after-swipe.png"));
}

} // namespace
