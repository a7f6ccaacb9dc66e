// Leaving a room for another one on the same screen: a drag to the next or
// previous room of the viewer's list, and the family strip's switch
// (reLoginRoom), with the logins the switches send from a worker thread.
#include "RoomScreenFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "model/VMMessageItem.h"
#include "platform/ui/UITouchSequence.h"
#include "web_api/VMRoomLoginLink.h"

#include <atomic>
#include <chrono>

using live_room_test::listEntry;
using namespace std::chrono_literals;

namespace {

class RoomSwitch : public live_room_test::ListedRoomScreen {
protected:
    // A finger on the picture dragged by dy (negative: upwards), then held and lifted.
    void drag(double dy, bool lift = true)
    {
        const ui::Point from{300, 400};
        touch = std::make_unique<ui::UITouchSequence>(*window, from);
        for (int step = 1; step <= 10; ++step)
            touch->move({from.x, from.y + dy * step / 10});
        if (lift)
            release(dy);
    }
    void release(double dy)
    {
        touch->rest();
        touch->end({300, 400 + dy});
        touch.reset();
    }
    int logins(const std::string& roomId) const
    {
        int n = 0;
        for (const auto& call : services->calls())
            n += call.rfind("liveZovuUserLoginRoom " + roomId + " ", 0) == 0;
        return n;
    }
    double pictureY() const { return room->bgView()->frame().y(); }
    // Waits (on the real clock, a bounded while) for the worker's login to reach the screen.
    bool switchedTo(const std::string& roomId)
    {
        return loop().runUntil([&] { return room->roomIPInfo().value("roomid", std::string()) == roomId; }, 10s);
    }

    std::unique_ptr<ui::UITouchSequence> touch;
};

TEST_F(RoomSwitch, TheFirstAppearanceFindsTheRoomInTheListAndItsNeighbours)
{
    enterWithList({6001, 7001, 8001});
    EXPECT_EQ(services->count("getRoomInfoList 7001"), 1);
    EXPECT_EQ(room->currentRoomIndex(), 2);
    EXPECT_TRUE(room->isCanChange());
}

TEST_F(RoomSwitch, AShortDragFollowsTheFingerAndSpringsBackIn100ms)
{
    enterWithList({6001, 7001, 8001});
    const double height = room->bgView()->frame().height();
    drag(-0.2 * height, false);
    EXPECT_DOUBLE_EQ(pictureY(), -0.2 * height) << "the picture follows the finger";
    release(-0.2 * height);
    advance(100);
    EXPECT_DOUBLE_EQ(pictureY(), 0);
    EXPECT_EQ(services->count("LogOutRoom"), 0);
    EXPECT_TRUE(room->isLoginRoomSuc());
    EXPECT_EQ(room->currentRoomIndex(), 2);
}

TEST_F(RoomSwitch, NoDragMovesTowardsASideWithoutARoom)
{
    struct Case {
        const char* name;
        std::vector<int64_t> list;
        double dy;
    };
    for (const Case& c : {Case{"first room, dragged down", {7001, 8001}, 300},
                          Case{"last room, dragged up", {6001, 7001}, -300}}) {
        SCOPED_TRACE(c.name);
        enterWithList(c.list);
        const int logouts = services->count("LogOutRoom");
        drag(c.dy, false);
        EXPECT_DOUBLE_EQ(pictureY(), 0);
        release(c.dy);
        advance(300);
        EXPECT_EQ(services->count("LogOutRoom"), logouts);
        EXPECT_TRUE(room->isLoginRoomSuc());
        room->dismiss();
        advance(1000);
    }
}

TEST_F(RoomSwitch, ADragUpLeavesAtOnceAndLogsIntoTheNextRoomFromAFreshScreen)
{
    enterWithList({6001, 7001, 8001});
    auto line = std::make_shared<VMMessageItem>();
    line->setMessageWithChatType(0, 6100, 0, {}, {}, "晚上好");
    room->coverView()->updateMessage(line);
    room->OnSendLikeNotify(6100);
    advance(200);
    ASSERT_FALSE(room->coverView()->talkList().empty());
    ASSERT_FALSE(room->likeMessageIds().empty());
    const auto oldCover = room->coverView();
    const auto oldPlayer = players().back();

    drag(-300);
    EXPECT_FALSE(room->isCanChange());
    EXPECT_EQ(services->count("LogOutRoom"), 1);
    EXPECT_EQ(services->count("stopCapture"), 1);
    EXPECT_TRUE(oldPlayer->isShutDown()) << "the old room's picture stops at once";
    EXPECT_EQ(room->coverView()->waitingLines(), 0u);
    EXPECT_FALSE(room->closeBtn()->isEnabled());

    advance(100);
    EXPECT_NE(room->coverView(), oldCover) << "the screen is built anew once the picture has moved out";
    EXPECT_TRUE(room->coverView()->talkList().empty());
    EXPECT_EQ(logins("8"), 0) << "the login waits 0.2 s";

    // Drags while the switch runs are not handled.
    drag(300);
    EXPECT_DOUBLE_EQ(pictureY(), 0);

    advance(100);
    ASSERT_TRUE(switchedTo("8"));
    EXPECT_EQ(logins("8"), 1);
    EXPECT_EQ(link->loginsOnMain.load(), 0) << "the login runs off the main thread";
    EXPECT_EQ(room->currentRoomIndex(), 3);
    EXPECT_EQ(room->type(), 1);
    EXPECT_FALSE(room->isLoginRoomSuc());
    EXPECT_TRUE(room->likeMessageIds().empty());
    EXPECT_TRUE(room->loginTipPending());
    EXPECT_EQ(players().back()->url(), "rtmp://127.0.0.1:1935/live/room8");
    EXPECT_EQ(services->roomDelegate().get(), static_cast<VMRoomWebClientDelegate*>(room->events().get()));

    // The new room's audience list lets the viewer drag again.
    room->OnUserListRefresh();
    EXPECT_TRUE(room->isCanChange());
}

TEST_F(RoomSwitch, ADragDownGoesToThePreviousRoom)
{
    enterWithList({6001, 7001, 8001});
    drag(300);
    advance(200);
    ASSERT_TRUE(switchedTo("6"));
    EXPECT_EQ(room->currentRoomIndex(), 1);
    EXPECT_EQ(players().back()->url(), "rtmp://127.0.0.1:1935/live/room6");
}

TEST_F(RoomSwitch, ARoomThatNeverAnswersAfterASwitchClosesTheScreen)
{
    enterWithList({6001, 7001, 8001});
    drag(-300);
    advance(200);
    ASSERT_TRUE(switchedTo("8"));
    advance(9900);
    EXPECT_TRUE(onScreen());
    advance(200);
    EXPECT_TRUE(toasted("主播走丢了，请重新寻找"));
    advance(1000);
    EXPECT_FALSE(onScreen());
}

TEST_F(RoomSwitch, ASwitchWhoseRoomHasLeftTheListToastsAndCloses)
{
    // The viewer is second of three; the list then loses every room (a
    // refresh while the finger was down). Going down still passes the check
    // (there is a place before this one) but the change finds no room there.
    enterWithList({6001, 7001, 8001});
    ASSERT_EQ(room->currentRoomIndex(), 2);
    me->roomInfoList = nlohmann::json::array();
    drag(300);
    EXPECT_TRUE(toasted("主播走丢了，请重新寻找"));
    EXPECT_GE(services->count("LogOutRoom"), 1) << "the old room was already left";
    advance(1000);
    EXPECT_FALSE(onScreen());
    advance(300);
    EXPECT_EQ(logins("6"), 0);
}

TEST_F(RoomSwitch, TheFamilyStripSwitchesToALiveRoomWithoutRebuilding)
{
    enterWithList({6001, 7001, 8001});
    auto line = std::make_shared<VMMessageItem>();
    line->setMessageWithChatType(0, 6100, 0, {}, {}, "晚上好");
    room->coverView()->updateMessage(line);
    const auto cover = room->coverView();
    const auto oldPlayer = players().back();

    room->reLoginRoom(listEntry(9001, "9"));
    EXPECT_FALSE(room->isCanChange());
    EXPECT_EQ(services->count("LogOutRoom"), 1);
    EXPECT_TRUE(oldPlayer->isShutDown());
    EXPECT_FALSE(room->pullUrl().has_value());
    advance(90);
    EXPECT_EQ(logins("9"), 0) << "the login leaves 0.1 s after the tap";
    advance(10);
    ASSERT_TRUE(switchedTo("9"));
    EXPECT_EQ(logins("9"), 1);
    EXPECT_EQ(room->coverView(), cover) << "not rebuilt";
    EXPECT_TRUE(cover->talkList().empty());
    EXPECT_FALSE(room->isLoginRoomSuc());
    EXPECT_TRUE(room->loginTipPending());
    EXPECT_EQ(players().back()->url(), "rtmp://127.0.0.1:1935/live/room9");
    const auto anchor = XXBiliVideoView::roomAnchor();
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->ID, 9001);
    EXPECT_EQ(anchor->name(), "主播9001");
    EXPECT_EQ(anchor->micIndex, 1);
    EXPECT_EQ(services->roomDelegate().get(), static_cast<VMRoomWebClientDelegate*>(room->events().get()));
    room->OnUserListRefresh();
    EXPECT_TRUE(room->isCanChange());
}

// The family strip's switch claims the room client on the main thread and
// tells the claim's observer (the console's tee) in the same pass: no record
// of the new room can reach the screen alone in between.
TEST_F(RoomSwitch, TheFamilyStripSwitchClaimsTheRoomClientAndTellsItInOnePass)
{
    enterWithList({6001, 7001, 8001});
    std::vector<bool> claimedWhenTold;
    VMDirectSeedingCtrl::setRoomClaimObserver([&] {
        claimedWhenTold.push_back(services->roomDelegate().get() == static_cast<VMRoomWebClientDelegate*>(room->events().get()));
    });
    services->setRoomDelegate({}); // the claim looked at is the switch's own
    room->reLoginRoom(listEntry(9001, "9"));
    advance(100);
    const bool switched = switchedTo("9");
    VMDirectSeedingCtrl::setRoomClaimObserver({});
    ASSERT_TRUE(switched);
    EXPECT_EQ(services->delegatesSetOffMainThread.load(), 0);
    EXPECT_EQ(claimedWhenTold, std::vector<bool>{true});
    EXPECT_EQ(services->roomDelegate().get(), static_cast<VMRoomWebClientDelegate*>(room->events().get()));
}

// A multi-mic room cannot be switched to from the strip, and a switch that
// does not happen changes nothing: the room keeps its live-zovu kind (cards
// opened in it offer no management bar).
TEST_F(RoomSwitch, TheFamilyStripOnAMultiMicRoomChangesNothing)
{
    enterWithList({6001, 7001, 8001});
    ASSERT_EQ(room->type(), 1);
    ASSERT_TRUE(VMTempData::instance().iRoomType);
    auto entry = listEntry(9001, "9");
    entry["stype"] = 0;
    const size_t playersBefore = players().size();
    EXPECT_FALSE(room->reLoginRoom(entry));
    advance(300);
    loop().runUntil([] { return false; }, 50ms);
    EXPECT_EQ(room->type(), 1);
    EXPECT_TRUE(VMTempData::instance().iRoomType);
    EXPECT_TRUE(room->isCanChange());
    EXPECT_TRUE(room->isLoginRoomSuc());
    EXPECT_EQ(services->count("LogOutRoom"), 0);
    EXPECT_EQ(logins("9"), 0);
    EXPECT_EQ(room->roomIPInfo().value("roomid", std::string()), "7");
    EXPECT_EQ(players().size(), playersBefore);
    // Anything but a room dictionary is ignored.
    room->reLoginRoom(nlohmann::json::array());
    room->reLoginRoom("9");
    EXPECT_EQ(room->type(), 1);
}

} // namespace
