// A room on screen while the phone rings, the application loses the focus or
// goes to the background, or the audio system stops the accompaniment: the
// call alert, the away and back lines, mic video held back, the viewer's
// stream restarted and the accompaniment made again on return.
#include "live_room/VMDirectSeedingCtrl.h"

#include "foundation/VMWebClientManager.h"
#include "foundation/XXDownLoadManager.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectCoverView.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "model/XXMusicObj.h"
#include "platform/AudioSession.h"
#include "platform/Font.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIWindow.h"

namespace {

constexpr const char* kCallAlertTitle = "温馨提示";
constexpr const char* kCallAlertText = "电话接听前,直播已经暂停,您的通话不会对外直播,现在你可以继续直播";
constexpr const char* kCallAlertButton = "我知道了";
constexpr const char* kAwayLine = "暂时离开一会哦,请耐心等待~~!!";
constexpr const char* kBackLine = "回来了,继续直播";
constexpr const char* kAlertAgainKey = "checkCanAlert";
// Marks the title label inside the lyric view, so showSongTitle finds it again instead of adding a
// second one.
constexpr int64_t kSongTitleTag = 123321;
// The accompaniment's lyrics lie 150 down the window, 200 high.
constexpr double kLyricTop = 150;
constexpr double kLyricHeight = 200;

// Whether the logged-in user speaks on a mic of the room.
bool meOnAMic()
{
    const auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    const auto room = me ? me->currentRoomItem() : nullptr;
    if (!room)
        return false;
    // The loop runs over a copy of the mic list and skips empty entries and mics without a
    // speaker. One match is enough.
    for (const auto& mic : room->micListCopy())
        if (const auto speaker = mic ? mic->speakerUserItem() : nullptr; speaker && speaker->ID == me->ID)
            return true;
    return false;
}

// The user's mics, one back line each.
int micsOfMe()
{
    // Same walk as meOnAMic, but it counts on: a user on two mics yields 2, and no user or no room
    // yields 0.
    const auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    const auto room = me ? me->currentRoomItem() : nullptr;
    int count = 0;
    if (room)
        for (const auto& mic : room->micListCopy())
            if (const auto speaker = mic ? mic->speakerUserItem() : nullptr; speaker && speaker->ID == me->ID)
                ++count;
    return count;
}

} // namespace

// The telephony queue's handler: it only logs there and takes an ended call to main.
void VMDirectSeedingCtrl::makeCallCenter()
{
    // Only a disconnected call leaves the switch; the other states return after their log line.
    // Both the handler and the posted step are bound in the scope, as the screen may end between
    // the two.
    _callCenter = std::make_unique<platform::CallCenter>(m_scope.bind([this](platform::CallState state) {
        switch (state) {
        case platform::CallState::Connected:
            VLOG_INFO("Call has just been connected");
            return;
        case platform::CallState::Incoming:
            VLOG_INFO("Call is incoming");
            return;
        case platform::CallState::Dialing:
            VLOG_INFO("call is dialing");
            return;
        case platform::CallState::Disconnected:
            VLOG_INFO("Call has been disconnected");
            break;
        }
        platform::MainLoop::main().post(m_scope.bind([this] { callEnded(); }));
    }));
}

void VMDirectSeedingCtrl::callEnded()
{
    if (VMTempData::instance().isMine) {
        // At most one alert per 2 s, however many calls end.
        if (!noCanAlert())
            return;
        showCallAlert();
        // The flag falls once the alert is up, and checkCanAlert is posted to run after
        // kCallAlertGap.
        _canAlert = false;
        platform::MainLoop::main().postDelayed(kCallAlertGap, m_scope.bind([this] { checkCanAlert(); }), this,
                                               kAlertAgainKey);
        return;
    }
    // A viewer is told only while speaking on a mic. This path has no time limit, so each ended
    // call shows its own alert.
    if (meOnAMic())
        showCallAlert();
}

void VMDirectSeedingCtrl::showCallAlert()
{
    // The delegate is null, so no button press comes back to this screen.
    auto alert = std::make_shared<ui::UIAlertView>(kCallAlertTitle, kCallAlertText, nullptr, kCallAlertButton,
                                                   std::vector<std::string>{});
    alert->show();
}

void VMDirectSeedingCtrl::willEnter()
{
    // Both flags fall together, the screen's own and the one in VMTempData, and beComeActive
    // raises both again. Changing one alone would leave them at odds.
    _isDraw = false;
    VMTempData::instance().isDraw = false;
    LiveRoomServices::shared().closeVideoMicOfIndex(1);
    LiveRoomServices::shared().closeVideoMicOfIndex(2);
    // The away line needs a running session, a finished room login and the overlay; if one is
    // missing, nothing is sent.
    if (LiveRoomServices::shared().isSeesioning() && m_isLoginRoomSuc && m_coverView)
        m_coverView->sendMessageWithText(kAwayLine);
    if (m_coverView && m_coverView->toolsPanel())
        m_coverView->onClick();
}

// Lowers the drawing flags and closes mics 1 and 2 again, so the background state does not depend
// on willEnter having run before. The away line is not repeated.
void VMDirectSeedingCtrl::didEnter()
{
    _isDraw = false;
    if (m_coverView) {
        // The delayed hide is cancelled before the gift is hidden at once; otherwise it would fire
        // later, perhaps on a newer gift.
        platform::MainLoop::main().cancelPrevious(m_coverView.get(), "hiddenCurrentGift");
        m_coverView->hiddenCurrentGift();
    }
    VMTempData::instance().isDraw = false;
    LiveRoomServices::shared().closeVideoMicOfIndex(1);
    LiveRoomServices::shared().closeVideoMicOfIndex(2);
    if (LiveRoomServices::shared().isSeesioning())
        // A stop outlives a log-out.
        platform::MainLoop::main().post(
            platform::sessionFree([] { LiveRoomServices::shared().stopVideoCapture(); }));
}

// Undoes what willEnter, didEnter and onAudioSessionEvent did: back lines, the viewer's stream,
// the drawing flags and the accompaniment. The anchor sends one back line, a viewer one for each
// mic held.
void VMDirectSeedingCtrl::beComeActive()
{
    if (VMTempData::instance().isMine) {
        // Only a room that heard the away line hears the back line.
        if (m_isLoginRoomSuc && m_coverView)
            m_coverView->sendMessageWithText(kBackLine);
    } else {
        if (m_biliVideoView) {
            m_biliVideoView->pause();
            m_biliVideoView->play();
        }
        // A viewer on two mics sends two lines, one on none sends nothing. The overlay is tested
        // again before each line.
        for (int i = micsOfMe(); i > 0 && m_coverView; --i)
            m_coverView->sendMessageWithText(kBackLine);
    }
    // Mic video is drawn again, or it would stay dark after the first time away.
    _isDraw = true;
    VMTempData::instance().isDraw = true;
    const auto song = VMTempData::instance().musicObj;
    // _isPlayingSong does not mean that a song is playing now: onAudioSessionEvent sets it when an
    // interruption stops one. Without a song object the flag stays set for a later return.
    if (_isPlayingSong && song) {
        auto& downloads = XXDownLoadManager::instance();
        const ui::Rect screen = ui::mainScreenBounds();
        ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow();
        // The interruption reset the player, so it is set up again from the downloaded song and
        // its dat file before it starts. The lyrics get the full screen width, from 150 to 350
        // down.
        LiveRoomServices::shared().audio_song_initPlayerWithMusicFilePath(downloads.localPathWithNetUrl(song->musicurl()),
                                                          downloads.localPathWithNetUrl(song->dat()), window, 0,
                                                          kLyricTop, ui::Size{screen.width(), kLyricHeight});
        LiveRoomServices::shared().audio_song_startPlay();
        // Restarted once: a later return does not start it again.
        _isPlayingSong = false;
        showSongTitle();
    }
    if (m_coverView)
        m_coverView->startAnimationIfNeeded();
    LiveRoomServices::shared().ReportInstall(false);
}

// Remembers and stops the accompaniment when an interruption begins. The end of an interruption is
// ignored here, because the restart waits for beComeActive.
void VMDirectSeedingCtrl::onAudioSessionEvent(const platform::Notification& note)
{
    if (!note.userInfo.is_object())
        return;
    const auto type = note.userInfo.find(platform::AudioSession::kInterruptionTypeKey);
    if (type == note.userInfo.end() || !type->is_number_integer())
        return;
    if (type->get<int>() != int(platform::AudioSession::InterruptionType::Began) || !LiveRoomServices::shared().audio_song_isPlaying())
        return;
    // The flag is the only record that a song was running: after the stop, audio_song_isPlaying
    // could no longer tell.
    _isPlayingSong = true;
    LiveRoomServices::shared().audio_song_stopPlay();
    LiveRoomServices::shared().audio_song_reset();
}

void VMDirectSeedingCtrl::showSongTitle()
{
    const auto lyric = LiveRoomServices::shared().lrcView();
    const auto song = VMTempData::instance().musicObj;
    // A lyric view that already has a superview is left alone, its title included.
    if (!lyric || lyric->superview() || !m_coverView)
        return;
    m_coverView->addSubview(lyric);
    auto* label = dynamic_cast<ui::UILabel*>(lyric->viewWithTag(kSongTitleTag));
    // The cast gives null both for no tagged view and for one that is not a label; either way a
    // new label is made.
    if (!label) {
        auto made = ui::make<ui::UILabel>(ui::Rect(10, 0, 200, 12));
        made->setBackgroundColor(ui::clearColor());
        made->setTextColor(ui::whiteColor());
        made->setFont(platform::Font::systemFont(12));
        made->setTag(kSongTitleTag);
        lyric->addSubview(made);
        // The local pointer ends with this block, so label relies on the lyric view holding its
        // new subview.
        label = made.get();
    }
    // A missing name or artist counts as empty text: name "A" without an artist reads "A - ".
    if (song)
        label->setText(song->name.value_or("") + " - " + song->artist.value_or(""));
}

// The three handlers are bound in the screen's scope and registered under this as observer, so a
// notification that comes after the scope has ended does not run them on a dead screen.
void VMDirectSeedingCtrl::observeApplication()
{
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver("UIApplicationDidBecomeActiveNotification", this,
                       m_scope.bind([this](const platform::Notification&) { beComeActive(); }));
    center.addObserver("UIApplicationDidEnterBackgroundNotification", this,
                       m_scope.bind([this](const platform::Notification&) { didEnter(); }));
    center.addObserver("UIApplicationWillResignActiveNotification", this,
                       m_scope.bind([this](const platform::Notification&) { willEnter(); }));
}

void VMDirectSeedingCtrl::observeAudioSession()
{
    platform::NotificationCenter::defaultCenter().addObserver(
        platform::AudioSession::kInterruptionNotification, this,
        m_scope.bind([this](const platform::Notification& note) { onAudioSessionEvent(note); }));
}
