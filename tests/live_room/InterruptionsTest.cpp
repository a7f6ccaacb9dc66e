// The room screen while the phone rings, the application resigns, goes to
// the background and comes back, and the audio system interrupts the
// accompaniment: the call alert and its 2 s limit, the away and back lines,
// mic video held back and drawn again, the viewer's stream restarted and the
// accompaniment made again once.
#include "MicsFixture.h"

#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectReadyView.h"
#include "model/XXMusicObj.h"
#include "platform/AudioSession.h"
#include "platform/CallCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UILabel.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Tests match this text whole, through lines(). If the wording drifts from what the room sends,
// the checks that expect 1 fail, but those that expect 0 pass without testing anything.
constexpr const char* kAway = "暂时离开一会哦,请耐心等待~~!!";
constexpr const char* kBack = "回来了,继续直播";

// Puts a room into the states an interruption can meet, as anchor or as viewer. Phone calls come
// in through CallCenter, application changes through the shared UIApplication, and results are
// read from visible alerts, recorded service calls and chat lines.
class Interruptions : public live_room_test::MicsTest {
protected:
    // The song and the alerts are held in shared objects that outlive a test, so they are cleared
    // here before the base class tears down the room. The loop walks a copy because dismissing an
    // alert changes the visible list.
    void TearDown() override
    {
        VMTempData::instance().musicObj.reset();
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        MicsTest::TearDown();
    }
    // A call ends as the telephony queue reports it; its alert reaches main.
    void callEnds()
    {
        platform::CallCenter::post(platform::CallState::Incoming);
        platform::CallCenter::post(platform::CallState::Connected);
        platform::CallCenter::post(platform::CallState::Disconnected);
        // The order matters: first the telephony queue must have delivered the states, and only
        // then can draining the loop run what they posted to main. Drained first, the loop could
        // still be empty and the alert missing.
        platform::CallCenter::waitUntilDelivered();
        loop().drain();
    }
    // Title, message and the single button must all match for an alert to add 1; other alerts on
    // screen add 0. Alerts stay counted until dismissed, so the result is a running total.
    static int callAlerts()
    {
        int n = 0;
        for (const auto& alert : ui::UIAlertView::visibleAlerts())
            n += alert->title() == "温馨提示"
                 && alert->message() == "电话接听前,直播已经暂停,您的通话不会对外直播,现在你可以继续直播"
                 && alert->buttonTitles() == std::vector<std::string>{"我知道了"};
        return n;
    }
    // Brings the anchor fully live: room granted, ready panel removed, owner login reported.
    // Capturing is a switch on the service double and is set by hand at the end.
    void liveAnchor()
    {
        openAnchor();
        // Granted a room: the pre-live panel goes and the overlay shows.
        room->startPlayWithRoomItem(me->currentRoomItem(), {{"roomid", 7}});
        if (room->readyView())
            room->readyView()->removeFromSuperview();
        advance(1000);
        room->OnLiveZovuOwnerLoginSucceed(5001);
        advance(0);
        services->capturing = true;
    }
    int lines(const std::string& text) const { return panel->count("SendChatID 0 " + text + " 0"); }
    static ui::UIApplication& app() { return ui::UIApplication::sharedApplication(); }
};

TEST_F(Interruptions, AnAnchorGetsOneCallAlertPerTwoSeconds)
{
    liveAnchor();
    callEnds();
    EXPECT_EQ(callAlerts(), 1);
    callEnds();
    EXPECT_EQ(callAlerts(), 1) << "a second call ending within 2 s";
    // The first alert is still up, so the 2 expected below is the old one plus one new.
    advance(2000);
    callEnds();
    EXPECT_EQ(callAlerts(), 2);
}

TEST_F(Interruptions, AViewerGetsTheCallAlertOnlyWhileOnAMic)
{
    struct Case {
        const char* name;
        std::vector<int64_t> speakers;
        int alerts;
    };
    // The position in the list is the mic index, and 5001 is the user himself: as third entry he
    // sits on mic 2. Two calls with no time between them then give 2 alerts, where an anchor would
    // get 1.
    for (const Case& c : {Case{"on no mic", {7001, 7001, 0}, 0}, Case{"on mic 2", {7001, 7001, 5001}, 2}}) {
        SCOPED_TRACE(c.name);
        enter();
        setMics(c.speakers);
        callEnds();
        callEnds();
        EXPECT_EQ(callAlerts(), c.alerts) << "no 2 s limit for a viewer";
        // Left up, these alerts would be counted again in the next row.
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        room->dismiss();
        advance(1000);
    }
}

TEST_F(Interruptions, AClosedScreenHearsNoMoreCalls)
{
    enter();
    // On a mic he would get the alert, so the 0 below comes from the closed screen and not from
    // his being a mere listener.
    setMics({7001, 7001, 5001});
    room->dismiss();
    advance(1000);
    callEnds();
    EXPECT_EQ(callAlerts(), 0);
}

TEST_F(Interruptions, ACapturingAnchorTellsTheRoomHeIsAwayAndBack)
{
    liveAnchor();
    app().resignActive();
    EXPECT_EQ(lines(kAway), 1);
    EXPECT_FALSE(room->isDraw());
    EXPECT_FALSE(VMTempData::instance().isDraw);
    EXPECT_EQ(services->count("closeVideoMicOfIndex 1"), 1);
    EXPECT_EQ(services->count("closeVideoMicOfIndex 2"), 1);
    app().enterBackground();
    EXPECT_EQ(services->count("stopVideoCapture"), 0) << "posted, not waited for";
    // Runs what entering the background posted, without moving the clock on.
    advance(0);
    EXPECT_EQ(services->count("stopVideoCapture"), 1);
    app().enterForeground();
    app().becomeActive();
    EXPECT_EQ(lines(kBack), 1);
    EXPECT_TRUE(room->isDraw()) << "mic video is drawn again";
    EXPECT_TRUE(VMTempData::instance().isDraw);
    EXPECT_EQ(services->count("ReportInstall 0"), 1);
}

TEST_F(Interruptions, AnAnchorNotYetLiveSendsNoLines)
{
    openAnchor();
    advance(1000);
    // Capturing is on, so the missing lines come from the room never having been started or logged
    // in to.
    services->capturing = true;
    app().resignActive();
    app().becomeActive();
    EXPECT_EQ(lines(kAway), 0);
    EXPECT_EQ(lines(kBack), 0);
}

TEST_F(Interruptions, AViewerReturningRestartsHisStreamAndSpeaksOnlyFromAMic)
{
    struct Case {
        const char* name;
        std::vector<int64_t> speakers;
        int backLines;
    };
    for (const Case& c : {Case{"on no mic", {7001, 7001, 0}, 0}, Case{"on mic 2", {7001, 7001, 5001}, 1}}) {
        SCOPED_TRACE(c.name);
        enter();
        setMics(c.speakers);
        // Chat lines and player calls are compared with their counts before the interruption,
        // since entering the room, or an earlier row, may already have added some.
        const int before = lines(kBack);
        const auto player = players().back();
        const int pauses = player->pauseCalls();
        const int plays = player->playCalls();
        app().resignActive();
        app().enterBackground();
        advance(0);
        EXPECT_FALSE(room->isDraw());
        app().enterForeground();
        app().becomeActive();
        EXPECT_EQ(player->pauseCalls(), pauses + 1);
        EXPECT_EQ(player->playCalls(), plays + 1) << "restarted even when nothing was wrong with it";
        EXPECT_EQ(lines(kBack) - before, c.backLines);
        EXPECT_EQ(lines(kAway), 0) << "a viewer captures nothing";
        EXPECT_TRUE(room->isDraw());
        room->dismiss();
        advance(1000);
    }
}

TEST_F(Interruptions, ResigningClosesTheOpenToolsPanel)
{
    liveAnchor();
    auto* settings = dynamic_cast<ui::UIButton*>(room->coverView()->toolsView()->viewWithTag(ui::stringTag("toolsBtn") + 1));
    ASSERT_NE(settings, nullptr);
    // tapView returns the view that took the tap, so equality also shows that nothing covers the
    // button.
    ASSERT_EQ(ui::UIEvents::tapView(*settings), settings);
    advance(500);
    ASSERT_NE(room->coverView()->toolsPanel(), nullptr);
    app().resignActive();
    advance(500);
    EXPECT_EQ(room->coverView()->toolsPanel(), nullptr);
}

TEST_F(Interruptions, AnInterruptedSongComesBackOnceWithItsTitle)
{
    liveAnchor();
    auto song = std::make_shared<XXMusicObj>();
    song->name = "小幸运";
    song->artist = "田馥甄";
    VMTempData::instance().musicObj = song;

    // Nothing playing: the interruption changes nothing.
    platform::AudioSession::postInterruption(platform::AudioSession::InterruptionType::Began);
    advance(0);
    EXPECT_FALSE(room->isPlayingSong());

    // The same interruption now finds a song playing and takes effect.
    services->songPlaying = true;
    platform::AudioSession::postInterruption(platform::AudioSession::InterruptionType::Began);
    advance(0);
    // The flag means a song is waiting to be brought back, not that one is heard: it turns true as
    // the song is stopped and false once the return has restarted it.
    EXPECT_TRUE(room->isPlayingSong());
    EXPECT_EQ(services->count("audio_song_stopPlay"), 1);
    EXPECT_EQ(services->count("audio_song_reset"), 1);
    platform::AudioSession::postInterruption(platform::AudioSession::InterruptionType::Ended);
    advance(0);
    EXPECT_EQ(services->count("audio_song_startPlay"), 0) << "the end of an interruption changes nothing";

    app().resignActive();
    app().becomeActive();
    EXPECT_EQ(services->count("audio_song_startPlay"), 1);
    int inits = 0;
    for (const auto& call : services->calls())
        if (call.rfind("audio_song_init ", 0) == 0) {
            ++inits;
            EXPECT_NE(call.find(" host=1 0,150 375x200"), std::string::npos) << call;
        }
    EXPECT_EQ(inits, 1);
    EXPECT_FALSE(room->isPlayingSong());
    ASSERT_TRUE(services->lyric);
    EXPECT_EQ(services->lyric->superview(), room->coverView().get());
    auto* title = dynamic_cast<ui::UILabel*>(services->lyric->viewWithTag(123321));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "小幸运 - 田馥甄");
    // The title is the lyric view's only subview, so a second title would make this 2.
    EXPECT_EQ(services->lyric->subviews().size(), 1u);

    // A later return does not start the song again; the title is not made twice.
    app().resignActive();
    // The first return cleared the flag, so this one finds nothing to restart and the count stays
    // at 1.
    app().becomeActive();
    EXPECT_EQ(services->count("audio_song_startPlay"), 1);
    room->viewDidAppear(false);
    EXPECT_EQ(services->lyric->subviews().size(), 1u);
}

} // namespace
