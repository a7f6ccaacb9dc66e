/*
 * Takes a room screen from opening to release and checks what it shows, asks of the services and
 * leaves behind. A test opens it as viewer or anchor, plays the room client by calling the On...
 * methods, and moves time with advance, which also runs work queued for the main thread. Recorded
 * calls, toasts and views then give the result. Being released and being off the screen are
 * separate states: a released room can stay visible for its closing animation or its figures, so
 * the tests check them apart.
 */
#include "FailingImageHost.h"
#include "LiveRoomFixture.h"
#include "RecordingServices.h"
#include "RoomScreenFixture.h"

#include "foundation/VMWebClientManager.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectFinishView.h"
#include "live_room/VMDirectReadyView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectSeedingOpener.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMessageItem.h"
#include "model/VMRoomItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/ui/WebImage.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <functional>
#include <thread>

using live_room_test::LiveRoomTest;
using live_room_test::RecordingServices;
using live_room_test::RoomScreen;
using live_room_test::kPull;

namespace {

TEST_F(RoomScreen, AViewersPictureStartsBeforeTheLoginAnswers)
{
    openViewer();
    ASSERT_TRUE(room);
    // The flags were written before the screen was made: it took the viewer's way.
    EXPECT_FALSE(VMTempData::instance().isMine);
    EXPECT_TRUE(VMTempData::instance().iRoomType);
    // The login is the very first call, and players=0 records that no player existed when it was
    // made. The picture therefore starts after the login is sent but without waiting for its
    // answer.
    EXPECT_EQ(services->calls().front(), "liveZovuUserLoginRoom 7 isMine=0 iRoomType=1 players=0");
    ASSERT_TRUE(room->biliVideoView());
    ASSERT_EQ(players().size(), 1u);
    EXPECT_EQ(players().front()->url(), kPull);
    EXPECT_FALSE(room->readyView());
    // The room client talks to the screen's events object, not to the screen itself. The cast
    // picks the base whose address the client holds.
    EXPECT_EQ(services->roomDelegate().get(), static_cast<VMRoomWebClientDelegate*>(room->events().get()));
    EXPECT_TRUE(room->loginTipPending());
    // The second page (the overlay) shows; the list's anchor heads it.
    EXPECT_EQ(room->scrollView()->contentOffset().x, 375);
    ASSERT_TRUE(room->coverView()->liveZovuUserInfo());
    EXPECT_EQ(room->coverView()->liveZovuUserInfo()->name(), "主播七");
    EXPECT_FALSE(room->yeUserItem());
}

TEST_F(RoomScreen, NoLoginAnswerWithinTenSecondsLeavesWithTheRoomKindsToast)
{
    struct Row {
        int stype;
        const char* toast;
    } rows[] = {{1, "主播走丢了，请重新寻找"}, {2, "主播走丢了，请重新寻找"}, {0, "进入房间超时,请重试!"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stype);
        ui::ToastCenter::defaultCenter().reset();
        openViewer(row.stype);
        // Kinds 1 and 2 both become type 1 and share a toast; kind 0 stays 0 and has its own.
        EXPECT_EQ(room->type(), row.stype == 0 ? 0 : 1);
        // The recorder runs on through all rows, so the logout is checked as one more than before.
        const int logouts = services->count("LogOutRoom");
        // Tests both sides of the limit: at 9999 ms the room is untouched, and one more
        // millisecond makes the 10000 at which it leaves.
        advance(9999);
        EXPECT_TRUE(onScreen());
        EXPECT_FALSE(room->isReleased());
        advance(1);
        EXPECT_TRUE(room->isReleased());
        EXPECT_EQ(services->count("LogOutRoom"), logouts + 1);
        EXPECT_TRUE(toasted(row.toast));
        EXPECT_FALSE(room->biliVideoView()); // the player is gone with the release
        advance(1000);
        EXPECT_FALSE(onScreen());
    }
}

TEST_F(RoomScreen, EachOfTheFiveCancellersLeavesNoTip)
{
    struct Row {
        const char* canceller;
        std::function<void(VMDirectSeedingCtrl&, ui::UIViewController&)> run;
    } rows[] = {
        {"login success", [](VMDirectSeedingCtrl& r, ui::UIViewController&) { r.OnLoginRoomSucc(); }},
        // With a reason of its own, so that its toast is not the tip's.
        {"login failure",
         [](VMDirectSeedingCtrl& r, ui::UIViewController&) { r.OnLoginRoomFailed(3, std::string("房间已关闭")); }},
        {"first speaker list", [](VMDirectSeedingCtrl& r, ui::UIViewController&) { r.OnSpeakerList(); }},
        {"media authorisation failure", [](VMDirectSeedingCtrl& r, ui::UIViewController&) { r.avsAuthFailed(); }},
        {"the screen goes", [](VMDirectSeedingCtrl&, ui::UIViewController& root) { root.dismissViewController(false); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.canceller);
        ui::ToastCenter::defaultCenter().reset();
        openViewer();
        // Half of the ten seconds pass before the canceller runs. The 6000 ms after it bring the
        // total to 11000, past the moment when the tip would have shown.
        advance(5000);
        row.run(*room, *root);
        advance(0);
        EXPECT_FALSE(room->loginTipPending());
        advance(6000);
        EXPECT_FALSE(toasted("主播走丢了，请重新寻找"));
        // The reason given with the failure must be toasted in that row and in no other.
        EXPECT_EQ(toasted("房间已关闭"), std::string(row.canceller) == "login failure");
        // Some cancellers have not closed the screen, so it is closed here for the next row to
        // open its own.
        root->dismissViewController(false);
        advance(1000);
    }
}

TEST_F(RoomScreen, ALoginAfterTheTimeoutChangesNothing)
{
    openViewer();
    // The login's answer comes late, through the delegate the room client read before the timeout.
    const auto delegate = services->roomDelegate();
    ASSERT_TRUE(delegate);
    advance(10000);
    // Taken after the timeout has logged out, so that the late success must add no call at all,
    // and the room must not count as logged in.
    const auto calls = services->calls().size();
    delegate->OnLoginRoomSucc();
    EXPECT_FALSE(room->isLoginRoomSuc());
    EXPECT_EQ(services->calls().size(), calls);
}

TEST_F(RoomScreen, OwnerLoginSuccessFromTheKernelThreadChangesViewsOnlyOnMain)
{
    openAnchor();
    ASSERT_TRUE(room);
    ASSERT_TRUE(room->readyView());
    EXPECT_TRUE(room->coverView()->isHidden());
    EXPECT_TRUE(room->closeBtn()->isHidden());
    EXPECT_FALSE(room->loginTipPending()); // an anchor waits for no login
    EXPECT_EQ(services->count("startCapture"), 1);
    room->startPlayWithRoomItem(nullptr, {{"roomid", "88"}, {"topic", "%E5%97%A8"}});
    EXPECT_FALSE(room->coverView()->isHidden());
    // Both views are put in the state opposite to the expected one, so that a change made too
    // early on the kernel thread would be seen.
    room->closeBtn()->setEnabled(false);
    room->roomIDLabel()->setHidden(true);
    // The thread holds its own reference to the room. After join the call has returned, but the
    // main loop has not turned yet, so what is checked next was done on the kernel thread itself.
    std::thread kernel([r = room] { r->OnLiveZovuOwnerLoginSucceed(5001); });
    kernel.join();
    EXPECT_TRUE(room->isLoginRoomSuc());
    EXPECT_EQ(services->count("LiveZovuGiftList"), 1);
    EXPECT_FALSE(room->closeBtn()->isEnabled());
    EXPECT_TRUE(room->roomIDLabel()->isHidden());
    // Turns the main loop once, and only now may the button and the label change.
    advance(0);
    EXPECT_TRUE(room->closeBtn()->isEnabled());
    EXPECT_FALSE(room->roomIDLabel()->isHidden());
}

TEST_F(RoomScreen, OwnerLoginFailureToastsTheReasonOrTheDefaultAndLeaves)
{
    struct Row {
        const char* reason;
        const char* toast;
    } rows[] = {{"", "主播登录失败，请重试"}, {"房间已关闭", "房间已关闭"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.toast);
        ui::ToastCenter::defaultCenter().reset();
        openAnchor();
        std::thread kernel([r = room, reason = std::string(row.reason)] { r->OnLiveZovuOwnerLoginFail(5001, 1, reason); });
        kernel.join();
        // The failure came on the kernel thread; the release has to wait for the main loop.
        EXPECT_FALSE(room->isReleased());
        advance(0);
        EXPECT_TRUE(room->isReleased());
        EXPECT_TRUE(toasted(row.toast));
        EXPECT_GE(services->count("LogOutRoom"), 1);
        advance(1000);
        EXPECT_FALSE(onScreen());
    }
}

TEST_F(RoomScreen, AnAnchorsFirstCloseWaitsForTheFiguresASecondLeaves)
{
    openAnchor();
    room->startPlayWithRoomItem(nullptr, {{"roomid", "88"}});
    room->OnLiveZovuOwnerLoginSucceed(5001);
    advance(0);
    // The first press stops the speaker and asks for the figures, but neither logs out nor leaves,
    // since the screen must still show them.
    room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(services->count("GetLiveZovuData"), 1);
    EXPECT_EQ(services->count("stopSpeaker"), 1);
    EXPECT_EQ(services->count("LogOutRoom"), 1); // only the live button's
    EXPECT_TRUE(onScreen());
    EXPECT_FALSE(room->isReleased());
    // No figures have come, so the second press leaves without them: the request count stays at 1
    // and the logouts go from 1 to 2.
    room->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_EQ(services->count("GetLiveZovuData"), 1);
    EXPECT_EQ(services->count("LogOutRoom"), 2);
    EXPECT_TRUE(room->isReleased());
    advance(1000);
    EXPECT_FALSE(onScreen());
}

TEST_F(RoomScreen, FiguresUnderAPushedScreenPopItAndShowThePanelLater)
{
    openAnchor();
    auto* nav = room->navigationController();
    ASSERT_TRUE(nav);
    // Marks the coming push as a covered screen. When the room is merely covered it must keep its
    // state rather than close.
    room->setIsPush(true);
    nav->pushViewController(std::make_shared<ui::UIViewController>(), false);
    advance(0);
    room->OnGetLiveZovuData("120", "3000", "8", "5");
    advance(0);
    EXPECT_EQ(nav->topViewController(), room.get());
    ASSERT_TRUE(room->finishView());
    // The panel exists as soon as the figures arrive but joins the view 200 ms after the pop:
    // still absent at 199, present one millisecond later.
    EXPECT_EQ(room->finishView()->superview(), nullptr);
    advance(199);
    EXPECT_EQ(room->finishView()->superview(), nullptr);
    advance(1);
    EXPECT_NE(room->finishView()->superview(), nullptr);
    EXPECT_TRUE(room->finishView()->isMine());
    EXPECT_EQ(room->finishView()->currentUserItem(), me);
    // Released although still on the screen: the room's work is over, while the panel stays for
    // the anchor to read.
    EXPECT_TRUE(room->isReleased());
    EXPECT_TRUE(room->closeBtn()->isHidden());
}

TEST_F(RoomScreen, APushedScreenKeepsTheRoomAndItsDelegates)
{
    openViewer();
    room->OnLoginRoomSucc();
    room->setIsPush(true);
    room->navigationController()->pushViewController(std::make_shared<ui::UIViewController>(), false);
    advance(500);
    EXPECT_EQ(services->roomDelegate().get(), static_cast<VMRoomWebClientDelegate*>(room->events().get()));
    EXPECT_FALSE(room->isReleased());
    EXPECT_FALSE(room->coverView()->currentGiftShown());
    EXPECT_EQ(room->coverView()->controller(), room.get());
    // Its timers run on under the pushed screen: the chat drain still takes
    // a line per tick.
    auto line = std::make_shared<VMMessageItem>();
    line->setChatType(0);
    line->fromID = 3001;
    line->fromName = "Ann";
    line->content = "still here";
    room->OnPublicChatNotify(line);
    // The line waits in the queue until the drain's next tick; 80 ms is enough for one.
    EXPECT_EQ(room->coverView()->waitingLines(), 1u);
    advance(80);
    EXPECT_EQ(room->coverView()->waitingLines(), 0u);
    // Coming back must start the marquee once more, whatever number of starts there was before the
    // push.
    const int marquees = room->coverView()->marqueeStarts();
    room->navigationController()->popViewController(false);
    advance(0);
    EXPECT_FALSE(room->isPush());
    EXPECT_EQ(room->coverView()->marqueeStarts(), marquees + 1);
}

TEST_F(RoomScreen, TheScreenEndsOnceAfterItsTeardown)
{
    openViewer();
    // The test gives up its own reference and watches through a weak one, so that the object's end
    // depends only on its real owners.
    std::weak_ptr<VMDirectSeedingCtrl> watched = room;
    room.reset();
    EXPECT_FALSE(watched.expired()); // its navigation controller holds it
    // Pressed while the login is still unanswered. The room logs out at once, but the object lives
    // until the closing has run out.
    watched.lock()->closeBtn()->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(watched.expired());
    EXPECT_EQ(services->count("LogOutRoom"), 1);
    advance(1000);
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(services->roomDelegate(), nullptr);
    // No timer or delayed call of the freed screen runs: nothing more is
    // asked of the services, toasted or put on the window.
    const size_t calls = services->calls().size();
    const size_t toasts = ui::ToastCenter::defaultCenter().history().size();
    const size_t onWindow = window->subviews().size();
    // Twenty seconds go well past the ten of the login tip, which was pending at the close, so a
    // timer that survived would show up in one of the three counts.
    advance(20000);
    EXPECT_EQ(services->calls().size(), calls);
    EXPECT_EQ(ui::ToastCenter::defaultCenter().history().size(), toasts);
    EXPECT_EQ(window->subviews().size(), onWindow);
    EXPECT_FALSE(onScreen());
}

TEST_F(RoomScreen, TheStartAnimationShowsItsFramesThenGoes)
{
    openAnchor();
    auto frames = ui::make<ui::UIImageView>(ui::Rect(0, 146, 375, 375));
    window->addSubview(frames);
    room->changeImagesWithData({{"index", 0}}, frames);
    ASSERT_TRUE(frames->image());
    EXPECT_EQ(frames->image()->name(), "daban_00000-min.png");
    // One frame lasts 20 ms and numbering starts at 0, so 20 * 129 = 2580 ms bring frame 129, the
    // last. The next tick takes the picture off the window.
    advance(20 * 129);
    ASSERT_TRUE(frames->image());
    EXPECT_EQ(frames->image()->name(), "daban_00129-min.png");
    EXPECT_NE(frames->superview(), nullptr);
    advance(20);
    EXPECT_EQ(frames->superview(), nullptr);
}

} // namespace

namespace {

// The anchor's screen closing while the start animation runs (its owner
// login refused, or the screen taken away) takes the animation's picture off
// the window with it.
TEST_F(RoomScreen, TheStartAnimationGoesWithTheScreen)
{
    struct Row {
        const char* way;
        std::function<void(VMDirectSeedingCtrl&, ui::UIViewController&)> close;
    } rows[] = {
        {"owner login refused", [](VMDirectSeedingCtrl& r, ui::UIViewController&) { r.OnLiveZovuOwnerLoginFail(5001, 1, ""); }},
        {"the screen goes", [](VMDirectSeedingCtrl&, ui::UIViewController& root) { root.dismissViewController(false); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.way);
        openAnchor();
        auto frames = ui::make<ui::UIImageView>(ui::Rect(0, 146, 375, 375));
        window->addSubview(frames);
        room->changeImagesWithData({{"index", 0}}, frames);
        // At 20 ms a frame this is about frame 50 of 130, so the screen closes in the middle of
        // the animation.
        advance(1000);
        ASSERT_EQ(frames->superview(), window.get());
        row.close(*room, *root);
        advance(1000);
        EXPECT_FALSE(onScreen());
        EXPECT_EQ(frames->superview(), nullptr);
        root->dismissViewController(false);
        advance(1000);
        room.reset();
        // Longer than the whole animation of 2600 ms, so a frame timer left running would have had
        // time to put the picture back.
        advance(3000);
        EXPECT_EQ(frames->superview(), nullptr);
    }
}

// A multi-mic room heads its screen with the room picture: one listed without
// a picture name keeps the placeholder and asks the image host for nothing,
// not for the folder "/pic/hall/".
TEST_F(RoomScreen, ARoomWithoutAPictureNameAsksForNoPicture)
{
    // Answers 404 for everything in the folder and counts what was asked for, so even the named
    // picture fails to load.
    live_room_test::FailingImageHost host("/pic/hall/*", 404);
    struct Row {
        const char* dpic;
        const char* asked;  // the path asked for, "" for none
    } rows[] = {{"7.jpg", "/pic/hall/7.jpg"}, {"", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dpic);
        VMTempData::instance().isMine = false;
        auto anchor = std::make_shared<VMUserItem>();
        anchor->ID = 7001;
        anchor->setName("主播七");
        VMDirectSeedingOpener::ViewerEntry entry;
        entry.entry = {{"roomid", "7"}, {"stype", 0}, {"topic", "%E6%99%9A%E5%AE%89"}, {"url", kPull}};
        // The row without a name leaves the key out altogether instead of passing an empty one.
        if (*row.dpic)
            entry.entry["dpic"] = row.dpic;
        entry.anchor = anchor;
        entry.pullUrl = kPull;
        room = VMDirectSeedingOpener::openViewerRoom(*root, entry);
        advance(0);
        room->OnLoginRoomSucc();
        // A picture asked for after the room's shows that its loads were made.
        auto probe = ui::make<ui::UIImageView>();
        bool probed = false;
        // The callback writes to a local by reference, so the wait below must see it run before
        // the row ends.
        WebImage::setImageWithURL(probe, host.peer.url("/pic/hall/probe.jpg"), nullptr,
                                  [&](ui::UIImagePtr) { probed = true; });
        ASSERT_TRUE(loop().runUntil([&] { return probed; }, std::chrono::seconds(20)));
        // The condition is never met, so the loop runs for the full 300 ms and gives a late
        // request time to reach the host.
        loop().runUntil([] { return false; }, std::chrono::milliseconds(300));
        // Matches the bare folder path only: with "7.jpg" listed this count is still 0 while the
        // picture's own is 1.
        EXPECT_EQ(host.asked("/pic/hall/"), 0u);
        if (*row.asked) {
            EXPECT_EQ(host.asked(row.asked), 1u);
        }
        // The placeholder stays in both rows, once because the load failed and once because none
        // was made.
        EXPECT_EQ(room->coverView()->headBtn()->imageForState(ui::ControlStateNormal),
                  ui::UIImage::imageNamed("Default_Image"));
        root->dismissViewController(false);
        advance(1000);
        room.reset();
    }
}

} // namespace
