// Every road a room screen can go by, for a viewer and for a live anchor: the
// room is left once within a second, an anchor's broadcast ends once (its
// finish panel, where the road shows one, with the figures its room showed),
// and no record of the room reaches the screen after. The roads are driven
// as a user meets them: taps and the back through the kit's event driver,
// the room server's calls through the room client's delegate, on the
// virtual clock. (The console's back is the window's back; its own table
// runs against the sandbox in tests/app.)
#include "RoomScreenFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectFinishView.h"
#include "live_room/VMDirectReadyView.h"
#include "model/VMMessageItem.h"
#include "model/VMRoomItem.h"
#include "platform/NotificationCenter.h"
#include "platform/UserSession.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITouchSequence.h"

#include <functional>
#include <string>


namespace {

// What the anchor's overlay shows of the money the room took, and what the
// room server then gives as the zovu's figures.
constexpr const char* kMoney = "602";

class RoomScreenEnd : public live_room_test::ListedRoomScreen {
public:
    // What the roads below reach.
    using ListedRoomScreen::me;
    using ListedRoomScreen::room;
    using ListedRoomScreen::root;
    using ListedRoomScreen::window;
    using LiveRoomTest::advance;
    // The screen of a road that takes every hold on it.
    std::weak_ptr<VMDirectSeedingCtrl> ended;

    // A viewer in room 7 of anchor 7001, with the rooms of 6001 and 8001 around it.
    void enterAsViewer() { enterWithList({6001, 7001, 8001}); }
    // An anchor live in room 88 from the pre-live panel's start, whose
    // overlay shows the money its room took.
    void goLive()
    {
        openAnchor();
        advance(1000);
        me->bAuth = true;
        ASSERT_TRUE(room->readyView());
        ui::UIEvents::tapView(*room->readyView()->startButton());
        ASSERT_TRUE(services->applyAnswer);
        services->applyAnswer(true, "ok");
        // The room service's answer: the room to broadcast in, and its owner login.
        room->startPlayWithRoomItem(std::make_shared<VMRoomItem>(88, "晚安"), {{"roomid", "88"}});
        room->OnLiveZovuOwnerLoginSucceed(me->ID);
        room->OnLiveZovuMoneyChageNotify(kMoney);
        advance(3000); // the start animation has played
    }
    // The room server answers the figures the anchor's end asked for.
    void answerFigures()
    {
        if (services->count("GetLiveZovuData") > m_figuresAnswered) {
            m_figuresAnswered = services->count("GetLiveZovuData");
            room->OnGetLiveZovuData("120", kMoney, "8", "5");
        }
    }
    // The room server's figures as the room client delivers them: to the
    // delegate it holds, or the one it read before the screen gave it up.
    void answerFiguresAsTheServiceDoes()
    {
        if (services->count("GetLiveZovuData") <= m_figuresAnswered)
            return;
        m_figuresAnswered = services->count("GetLiveZovuData");
        if (const auto delegate = services->roomDelegate())
            delegate->OnGetLiveZovuData("120", kMoney, "8", "5");
        else if (heldEvents)
            heldEvents->OnGetLiveZovuData("120", kMoney, "8", "5");
    }
    std::shared_ptr<VMDirectSeedingCtrlEvents> heldEvents;
    void swipeUp()
    {
        ui::UITouchSequence touch(*window, {300, 400});
        for (int step = 1; step <= 10; ++step)
            touch.move({300, 400 - 30.0 * step});
        touch.rest();
        touch.end({300, 100});
    }
    // A public line of the room, as the room client hands it to whoever holds its delegate role.
    void deliverLine()
    {
        auto line = std::make_shared<VMMessageItem>();
        line->setMessageWithChatType(0, 6100, 0, {}, {}, "还在吗");
        if (const auto delegate = services->roomDelegate())
            delegate->OnPublicChatNotify(line);
    }
    std::string windowText() const { return ui::dumpTree(*window); }
    // The next row starts as a user who logs in again and opens a room anew.
    void startAgain()
    {
        if (root)
            root->dismissViewController(false);
        advance(1000);
        room.reset();
        if (!root)
            root = std::make_shared<ui::UIViewController>();
        if (!window) {
            window = std::make_shared<ui::UIWindow>(ui::mainScreenBounds());
            window->setRootViewController(root);
            window->makeKeyAndVisible();
        }
        me->ID = 5001;
        me->setCurrentRoomItem(std::make_shared<VMCurrentRoomItem>(VMRoomItem(7, "晚安")));
        ui::ToastCenter::defaultCenter().reset();
    }

private:
    int m_figuresAnswered = 0;
};

enum class Shows { Nothing, FinishPanel };

struct Road {
    const char* name;
    // What an anchor's screen shows on its way out by this road.
    Shows anchorShows;
    // Whether the screen stays (in the next room).
    bool staysOnScreen;
    std::function<void(RoomScreenEnd&)> take;
};

const Road kRoads[] = {
    {"close button", Shows::FinishPanel, false,
     [](RoomScreenEnd& t) {
         ui::UIEvents::tapView(*t.room->closeBtn());
         t.answerFigures();
         t.advance(0);
         // The finish panel's back goes home.
         if (t.room->finishView() && t.room->finishView()->superview())
             ui::UIEvents::tapView(*t.room->finishView()->backButton());
     }},
    // The window's Escape: the phone's back, as the close button for a live anchor.
    {"Escape", Shows::FinishPanel, false,
     [](RoomScreenEnd& t) {
         ui::UIEvents::pressBack();
         t.answerFigures();
         t.advance(0);
         if (t.room->finishView() && t.room->finishView()->superview())
             ui::UIEvents::pressBack();
     }},
    // The next room of the viewer's list; an anchor's screen has no swipe.
    {"swipe to another room", Shows::Nothing, true, [](RoomScreenEnd& t) { t.swipeUp(); }},
    // The settings' log-out: the session ends and its screens go (the shell
    // dismisses what lies over the tabs).
    {"log-out", Shows::Nothing, false,
     [](RoomScreenEnd& t) {
         t.me->ID = 0;
         platform::UserSession::end();
         t.root->dismissViewController(false);
     }},
    // The service ended the login: its notice, then the login screen.
    {"forced log-out", Shows::Nothing, false,
     [](RoomScreenEnd& t) {
         t.me->ID = 0;
         platform::UserSession::end();
         platform::NotificationCenter::defaultCenter().post("LOGOUT_NOTIFICATION");
     }},
    {"kick", Shows::Nothing, false,
     [](RoomScreenEnd& t) { t.room->OnUserBeOperatedNotify(3001, t.me->ID, 14, "你被踢出房间"); }},
    {"lost connection", Shows::Nothing, false, [](RoomScreenEnd& t) { t.room->OnConnetAbortTip(); }},
    // The app's end: the window and every screen in it go.
    {"window closed", Shows::Nothing, false,
     [](RoomScreenEnd& t) {
         t.ended = t.room;
         t.room.reset();
         t.window.reset();
         t.root.reset();
     }},
};

// Whether the screen the road took is gone for the user: off the window,
// ended, and the room client's delegate role given up.
void expectGone(RoomScreenEnd& t)
{
    if (!t.room) {
        EXPECT_TRUE(t.ended.expired()) << "the app's end took the screen";
        return;
    }
    EXPECT_EQ(t.root->presentedViewController(), nullptr);
    EXPECT_TRUE(t.room->isReleased());
}

TEST_F(RoomScreenEnd, EveryRoadOutOfAViewersScreenLeavesTheRoomOnce)
{
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        enterAsViewer();
        const int before = services->count("LogOutRoom");
        const auto cover = room->coverView();
        road.take(*this);
        advance(1000);
        EXPECT_EQ(services->count("LogOutRoom"), before + 1) << "left within a second";
        EXPECT_EQ(services->count("GetLiveZovuData"), 0);
        EXPECT_EQ(services->count("stopSpeaker"), 0);
        const size_t rows = cover->talkList().size();
        deliverLine();
        advance(5000);
        EXPECT_EQ(services->count("LogOutRoom"), before + 1) << "left once";
        EXPECT_EQ(cover->talkList().size(), rows) << "a record of the left room reached its screen";
        if (road.staysOnScreen) {
            EXPECT_TRUE(onScreen());
            EXPECT_EQ(services->roomDelegate().get(), static_cast<VMRoomWebClientDelegate*>(room->events().get()));
        } else {
            expectGone(*this);
            EXPECT_EQ(services->roomDelegate(), nullptr);
        }
        startAgain();
    }
}

TEST_F(RoomScreenEnd, EveryRoadOutOfALiveAnchorsScreenEndsTheBroadcastOnce)
{
    for (const Road& road : kRoads) {
        if (road.staysOnScreen)
            continue; // no swipe on the anchor's own screen
        SCOPED_TRACE(road.name);
        goLive();
        ASSERT_NE(windowText().find(std::string("\"") + kMoney + "\""), std::string::npos) << windowText();
        const int before = services->count("LogOutRoom");
        const int stops = services->count("stopSpeaker");
        const int figures = services->count("GetLiveZovuData");
        const auto cover = room->coverView();
        road.take(*this);
        advance(1000);
        EXPECT_EQ(services->count("stopSpeaker"), stops + 1) << "the push stops once";
        EXPECT_EQ(services->count("LogOutRoom"), before + 1) << "the room ends within a second";
        EXPECT_EQ(services->count("GetLiveZovuData"), figures + (road.anchorShows == Shows::FinishPanel ? 1 : 0));
        if (road.anchorShows == Shows::FinishPanel) {
            // The panel showed what the room showed, and its back took the screen home.
            ASSERT_TRUE(room && room->finishView());
            EXPECT_EQ(room->finishView()->moneyLabel()->text(), kMoney);
        }
        const size_t rows = cover->talkList().size();
        deliverLine();
        advance(5000);
        EXPECT_EQ(services->count("stopSpeaker"), stops + 1);
        EXPECT_EQ(services->count("LogOutRoom"), before + 1) << "ended once";
        EXPECT_EQ(cover->talkList().size(), rows) << "a record of the ended room reached its screen";
        expectGone(*this);
        EXPECT_EQ(services->roomDelegate(), nullptr);
        startAgain();
    }
}

// Two backs on a live anchor's screen, the second at each moment of the
// end the first began: the broadcast ends once (push stopped, figures asked,
// the room left), whatever the finish panel had come to, and the next go-live
// from the same window opens its pre-live panel and goes live again.
struct SecondBack {
    const char* name;
    // From the first back to the second.
    std::function<void(RoomScreenEnd&)> between;
    // The figures answer so late that the next go-live's screen holds the
    // room client's delegate role by then.
    bool figuresReachTheNextScreen = false;
};

const SecondBack kSecondBacks[] = {
    {"before the figures answer", [](RoomScreenEnd&) {}},
    {"before figures that answer once the next go-live began", [](RoomScreenEnd&) {}, true},
    {"as the figures answer", [](RoomScreenEnd& t) { t.answerFiguresAsTheServiceDoes(); }},
    {"after the finish panel shows", [](RoomScreenEnd& t) {
         t.answerFiguresAsTheServiceDoes();
         t.advance(1000);
     }},
};

TEST_F(RoomScreenEnd, TwoBacksOnALiveScreenEndTheBroadcastOnceAndTheNextGoLiveOpensItsPanel)
{
    for (const SecondBack& row : kSecondBacks) {
        SCOPED_TRACE(row.name);
        goLive();
        heldEvents = room->events();
        const int stops = services->count("stopSpeaker");
        const int logouts = services->count("LogOutRoom");
        const int figures = services->count("GetLiveZovuData");
        ui::UIEvents::pressBack();
        row.between(*this);
        ui::UIEvents::pressBack();
        // The figures the end asked for come whenever the room server sends them.
        if (!row.figuresReachTheNextScreen)
            answerFiguresAsTheServiceDoes();
        advance(1000);
        if (room->finishView() && room->finishView()->superview())
            ui::UIEvents::pressBack();
        advance(1000);
        EXPECT_EQ(services->count("stopSpeaker"), stops + 1) << "the push stops once";
        EXPECT_EQ(services->count("GetLiveZovuData"), figures + 1) << "the figures are asked once";
        const int asked = services->count("GetLiveZovuData");
        EXPECT_EQ(services->count("LogOutRoom"), logouts + 1) << "the room is left once";
        EXPECT_TRUE(room->isReleased());
        EXPECT_EQ(root->presentedViewController(), nullptr) << "the ended screen stays up";
        EXPECT_EQ(services->roomDelegate(), nullptr);

        // The next go-live, from the same app: the tab bar's button opens the
        // anchor's screen with its pre-live panel, whose start takes a tap.
        std::weak_ptr<VMDirectSeedingCtrl> ended = room;
        heldEvents.reset();
        room.reset();
        EXPECT_TRUE(ended.expired()) << "the ended screen is kept";
        openAnchor();
        advance(1000);
        if (row.figuresReachTheNextScreen) {
            answerFiguresAsTheServiceDoes();
            advance(1000);
        }
        ASSERT_TRUE(room && room->readyView()) << "the pre-live panel did not open";
        EXPECT_FALSE(room->isReleased()) << "the last broadcast's figures ended the next one's screen";
        EXPECT_FALSE(room->finishView()) << "the last broadcast's figures made a finish panel";
        EXPECT_EQ(services->count("GetLiveZovuData"), asked);
        EXPECT_TRUE(onScreen() && room->readyView()->window()) << windowText();
        services->applyAnswer = nullptr;
        me->bAuth = true;
        EXPECT_EQ(ui::UIEvents::tapView(*room->readyView()->startButton()), room->readyView()->startButton())
            << windowText();
        ASSERT_TRUE(services->applyAnswer) << "the panel's start asked for no room";
        services->applyAnswer(true, "ok");
        room->startPlayWithRoomItem(std::make_shared<VMRoomItem>(89, "早安"), {{"roomid", "89"}});
        services->roomDelegate()->OnLiveZovuOwnerLoginSucceed(me->ID);
        advance(3000);
        EXPECT_TRUE(room->isLoginRoomSuc());
        EXPECT_FALSE(room->closeBtn()->isHidden()) << "the new broadcast has no way to end";
        ui::UIEvents::tapView(*room->closeBtn());
        answerFiguresAsTheServiceDoes();
        advance(1000);
        ASSERT_TRUE(room->finishView() && room->finishView()->superview()) << "the new broadcast's finish panel";
        EXPECT_EQ(services->count("stopSpeaker"), stops + 2);
        startAgain();
    }
}

// A road nobody named: a service that read the screen's delegate just before
// the screen went (a kernel thread's late answer, a copy kept anywhere) and
// delivers through it after. Whatever it delivers reaches nothing, and holding
// it keeps nothing of the screen alive.
TEST_F(RoomScreenEnd, EventsThroughADelegateHeldPastEveryRoadOutReachNothing)
{
    for (const bool anchor : {false, true}) {
        for (const Road& road : kRoads) {
            if (road.staysOnScreen)
                continue; // the screen stays, in the next room: its events are its own
            SCOPED_TRACE(std::string(anchor ? "anchor, " : "viewer, ") + road.name);
            if (anchor)
                goLive();
            else
                enterAsViewer();
            std::shared_ptr<VMRoomWebClientDelegate> roomEvents = services->roomDelegate();
            std::shared_ptr<VMWebClientDelegate> webEvents = services->webDelegate();
            ASSERT_TRUE(roomEvents && webEvents);
            const auto cover = room->coverView();
            ended = room;
            road.take(*this);
            advance(1000);
            const int logouts = services->count("LogOutRoom");
            const int giftLists = services->count("LiveZovuGiftList");
            const int stops = services->count("stopSpeaker");
            const size_t rows = cover->talkList().size();
            const auto finish = room ? room->finishView() : nullptr;
            const std::string money = finish ? finish->moneyLabel()->text() : std::string();
            const size_t alerts = ui::UIAlertView::visibleAlerts().size();
            ui::ToastCenter::defaultCenter().reset();

            auto line = std::make_shared<VMMessageItem>();
            line->setMessageWithChatType(0, 6100, 0, {}, {}, "还在吗");
            roomEvents->OnPublicChatNotify(line);
            roomEvents->OnLoginRoomSucc();
            roomEvents->OnLiveZovuOwnerLoginSucceed(me->ID);
            roomEvents->OnGetLiveZovuData("1", "2", "3", "4");
            roomEvents->OnSendGiftResult(15);
            roomEvents->OnUserBeOperatedNotify(3001, me->ID, 14, "你被踢出房间");
            webEvents->OnConnetAbortTip();
            advance(5000);

            EXPECT_EQ(services->count("LogOutRoom"), logouts);
            EXPECT_EQ(services->count("LiveZovuGiftList"), giftLists);
            EXPECT_EQ(services->count("stopSpeaker"), stops);
            EXPECT_EQ(cover->talkList().size(), rows);
            EXPECT_TRUE(ui::ToastCenter::defaultCenter().history().empty());
            EXPECT_EQ(ui::UIAlertView::visibleAlerts().size(), alerts) << "the balance alert of an ended room";
            if (room) {
                EXPECT_EQ(room->finishView(), finish) << "the figures reached an ended screen";
                if (finish) {
                    EXPECT_EQ(finish->moneyLabel()->text(), money);
                }
            }
            if (!room) {
                EXPECT_TRUE(ended.expired()) << "the held delegate kept the screen";
            } else {
                EXPECT_TRUE(room->isReleased());
            }
            roomEvents.reset();
            webEvents.reset();
            startAgain();
        }
    }
}

} // namespace
