// The overlay's mic controls: the apply-mic button and its sheets, the mic
// queue panel and the family strip at the right edge, the speaking-time
// countdowns and the tap over mic 2's picture.
#include "live_room/VMDirectCoverView.h"

#include "foundation/VMUitily.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/LiveRoomTags.h"
#include "live_room/VMApplyMicReadyView.h"
#include "live_room/VMMicListView.h"
#include "live_room/VMOnMicListView.h"
#include "live_room/XXZovuMediaView.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

#include <cstdio>

namespace {

constexpr auto kTick = std::chrono::milliseconds(1000);

void setButtonImage(ui::UIButton* button, const char* name)
{
    if (button)
        button->setImage(ui::UIImage::imageNamed(name), ui::ControlStateNormal);
}

void moveY(ui::UIView* view, double y)
{
    if (!view)
        return;
    const ui::Rect f = view->frame();
    view->setFrame(ui::Rect(f.x(), y, f.width(), f.height()));
}

void moveX(ui::UIView* view, double x)
{
    if (!view)
        return;
    const ui::Rect f = view->frame();
    view->setFrame(ui::Rect(x, f.y(), f.width(), f.height()));
}

} // namespace

// --- The apply-mic button -----------------------------------------------------------------------------

void VMDirectCoverView::doZovuApplyMicReadyCtrl()
{
    // Before the room login has succeeded, or without a room or a user, the tap does nothing.
    if (!m_controller || !m_controller->isLoginRoomSuc())
        return;
    const auto room = model::currentRoom();
    const auto me = model::loggedInUser();
    if (!room || !me)
        return;
    // Type 2 is the sheet that ends speaking or leaves the queue, type 1 the one that applies.
    // Speaking and queueing are checked before bAuth, so a user already in line gets the leaving
    // sheet whatever bAuth says. A user for whom none of the three holds is sent to addUserAuth()
    // and sees no sheet.
    int32_t type = 0;
    if (room->isSpeaking(me->ID)) {
        setButtonImage(_applyMicBtn.get(), "room_onMic");
        type = 2;
    } else if (room->isInMicOrderList(me->ID)) {
        setButtonImage(_applyMicBtn.get(), "room_del");
        type = 2;
    } else if (me->bAuth) {
        type = 1;
    } else {
        m_controller->addUserAuth();
        return;
    }
    auto sheet = ui::make<VMApplyMicReadyView>();
    sheet->zovuWithType(type);
    // The sheet hangs in the window, not in this overlay, and can outlive it. So its handler holds
    // the button weakly and does not capture the overlay.
    std::weak_ptr<ui::UIButton> button = _applyMicBtn;
    sheet->setOnClick([type, button](bool confirmed) {
        if (!confirmed)
            return;
        if (type == 2) {
            LiveRoomPanelServices::shared().stopSpeak();
            return;
        }
        // The answer comes as a queue event, which sets the true picture.
        LiveRoomPanelServices::shared().applyMic();
        if (const auto shown = button.lock())
            setButtonImage(shown.get(), "room_del");
    });
    if (ui::UIWindow* window = ui::UIApplication::sharedApplication().mainWindow())
        window->addSubview(sheet);
}

// Without a room the list is refreshed with an empty queue, so it doesn't go on showing the people
// of an earlier one. The flag is only passed on to the button.
void VMDirectCoverView::refreshApplyMicListView(int32_t flag)
{
    const auto room = model::currentRoom();
    if (_micList) {
        _micList->setParentController(hostController());
        const auto queue = room ? room->micOrderListCopy() : VMCurrentRoomItem::UserList();
        _micList->refreshData(&queue);
    }
    refreshApplyMicBtn(flag);
}

// A flag other than 0 sets the picture by whether the user is speaking. With 0 the place in the
// queue decides. _isOnMicTip keeps the "next" toast to one per turn: going from place 2 to 0 shows
// it, further refreshes at 0 stay silent, and leaving the queue arms it again.
void VMDirectCoverView::refreshApplyMicBtn(int32_t flag)
{
    const auto room = model::currentRoom();
    const auto me = model::loggedInUser();
    const int64_t id = me ? me->ID : 0;
    if (flag != 0) {
        setButtonImage(_applyMicBtn.get(), room && room->isSpeaking(id) ? "room_onMic" : "room_plus");
        _isOnMicTip = false;
        return;
    }
    const int32_t position = room ? room->indexInMicOrderList(id) : -1;
    if (position >= 0) {
        setButtonImage(_applyMicBtn.get(), "room_del");
        if (position == 0 && !_isOnMicTip) {
            _isOnMicTip = true;
            if (m_controller)
                m_controller->zovuToast(kNextOnMicText);
        }
    } else {
        setButtonImage(_applyMicBtn.get(), "room_plus");
        _isOnMicTip = false;
    }
}

// --- The panels at the right edge ---------------------------------------------------------------------

void VMDirectCoverView::doZovuMicListButtonClick()
{
    if (!_micListBkView || !m_controller)
        return;
    // The panel's alpha is its open state, and exactly 1 means open. It is read at the tap, so
    // inside the posted block "open" means the panel was open and is now to close.
    const bool open = _micListBkView->alpha() == 1;
    // The picture of the mic that is not the main one gives way to the panel: index 2 picks mic 1,
    // anything else picks mic 2.
    const int32_t other = m_controller->currentIndex() == 2 ? 1 : 2;
    platform::MainLoop::main().post(m_scope.bind([this, open, other] {
        // The block runs in a later turn of the main loop, so the controller and the panel are
        // checked again.
        if (!m_controller || !_micListBkView)
            return;
        auto& self = *this;
        const double sw = ui::mainScreenBounds().width();
        const auto video = self.m_controller->mediaViewWithIndex(other);
        ui::UIView* container = video ? video->superview() : nullptr;
        ui::UIView* ring = nullptr;
        if (container && container->superview()) {
            // viewWithTag() can return the view it is called on. That match is dropped, since
            // fading it would fade the whole parent along with the ring.
            ring = container->superview()->viewWithTag(stringTag("bgImage"));
            if (ring == container->superview())
                ring = nullptr;
        }
        // Hold what the animation block touches.
        const auto panel = self._micListBkView;
        const auto toggle = self._zovuMicListButton;
        const auto keepContainer = container ? container->shared_from_this() : nullptr;
        const auto keepRing = ring ? ring->shared_from_this() : nullptr;
        ui::UIView::animate(kMicPanelSeconds, 0, ui::AnimationOptionCurveLinear, [=] {
            const double shown = open ? 1 : 0;
            if (toggle)
                toggle->setAlpha(shown);
            panel->setAlpha(open ? 0 : 1);
            // Closed, the panel stands just beyond the right edge; open, it keeps 12 from it. On a
            // screen 375 wide a panel of 100 moves between x 375 and x 263.
            moveX(panel.get(), open ? sw : sw - 12 - panel->frame().width());
            if (keepContainer)
                keepContainer->setAlpha(shown);
            if (keepRing)
                keepRing->setAlpha(shown);
        });
    }));
}

void VMDirectCoverView::doZovuOnMicListButtonClick()
{
    if (!_micListBkView)
        return;
    // The list is asked for on opening only, and not when m_isMine is set. The panel opens without
    // waiting for the answer, which fills the strip when it comes.
    const bool open = _micListBkView->alpha() == 1;
    if (!open && !m_isMine) {
        const auto room = model::currentRoom();
        std::shared_ptr<VMUserItem> anchor;
        if (room) {
            // The lock covers just the copying of the pointer. The copy keeps the anchor alive, so
            // the request below is made without holding the user list.
            std::scoped_lock hold(room->userListLock);
            anchor = room->anchorUserItem;
        }
        LiveRoomPanelServices::shared().GetAnchorList(
            anchor ? anchor->familyID : 0, 1,
            m_scope.bind([this](bool success, std::vector<std::shared_ptr<VMUserItem>> list, const std::string&) {
                // A failure keeps what the strip showed.
                if (_onMicList && success)
                    _onMicList->refreshData(std::move(list));
            }));
    }
    platform::MainLoop::main().post(m_scope.bind([this, open] {
        if (!_micListBkView)
            return;
        const double sw = ui::mainScreenBounds().width();
        const auto panel = _micListBkView;
        const auto toggle = _zovuMicListButton;
        ui::UIView::animate(kMicPanelSeconds, 0, ui::AnimationOptionCurveLinear, [=] {
            if (toggle) {
                toggle->setAlpha(open ? 1 : 0);
                // Here the toggle leaves the screen as well as fading, unlike in
                // doZovuMicListButtonClick(), where it keeps its place. On a screen 375 wide a
                // toggle of 40 goes to x 375 on opening and back to 335 on closing.
                moveX(toggle.get(), open ? sw - toggle->frame().width() : sw);
            }
            panel->setAlpha(open ? 0 : 1);
            moveX(panel.get(), open ? sw : sw - 16 - panel->frame().width());
        });
    }));
}

// Closes an open panel by sending its button a tap, so that the button's own handler does the
// closing and the views it faded come back too. A closed panel is left alone, as the tap would
// open it.
void VMDirectCoverView::checkZovuMicButton()
{
    if (_micListBkView && _micListBkView->alpha() == 1 && _zovuMicListButton)
        _zovuMicListButton->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
}

// --- Speaking time --------------------------------------------------------------------------------------

void VMDirectCoverView::placeRoomNameUnderTime()
{
    if (!_roomNameLabel || !_timeLabel)
        return;
    // The labels hang in a chain, so the name has to move before the room number is placed from
    // it. With the time ending at 80 the name goes to 86, and a name 14 high puts the number at
    // 104.
    moveY(_roomNameLabel.get(), _timeLabel->frame().maxY() + 6);
    if (m_controller)
        m_controller->placeRoomNumberAtY(_roomNameLabel->frame().maxY() + 4);
}

// The counterpart of placeRoomNameUnderTime() for when no time is shown. The name goes 10 below
// the fans strip, or below the head view if there is no strip; with neither it ends up at y 10.
void VMDirectCoverView::placeRoomNameUnderStrip()
{
    if (!_roomNameLabel)
        return;
    const ui::UIView* strip = fansList();
    const ui::Rect under = strip ? strip->frame() : (_headBGView ? _headBGView->frame() : ui::Rect());
    moveY(_roomNameLabel.get(), under.maxY() + 10);
    if (m_controller)
        m_controller->placeRoomNumberAtY(_roomNameLabel->frame().maxY() + 4);
}

// Any value but 1 means mic 2 here, so callers check the index first. A handle of 0 stands for no
// timer, and setting it back to 0 makes a second call harmless.
void VMDirectCoverView::stopMicTimer(int32_t mic)
{
    auto& timer = mic == 1 ? _micTimerForMicOne : _micTimerForMicTwo;
    if (timer != 0) {
        platform::MainLoop::main().cancel(timer);
        timer = 0;
    }
}

// Sets a mic's remaining seconds and restarts its countdown. The old timer is stopped before a new
// one is added; otherwise two would count the same field down at double speed. The text first
// changes on the first tick: 90 seconds show up as 01:29.
void VMDirectCoverView::setMicTime(int32_t micIndex, int32_t timeLen)
{
    if (micIndex != 1 && micIndex != 2)
        return;
    (micIndex == 1 ? _timeLenForMicOne : _timeLenForMicTwo) = timeLen;
    stopMicTimer(micIndex);
    if (timeLen > 0) {
        placeRoomNameUnderTime();
        auto& timer = micIndex == 1 ? _micTimerForMicOne : _micTimerForMicTwo;
        timer = platform::MainLoop::main().addTimer(
            kTick, m_scope.bind([this, micIndex] { micIndex == 1 ? makeTimePassForOne() : makeTimePassForTwo(); }),
            true, this);
        return;
    }
    if (_timeLabel)
        _timeLabel->setText("");
    placeRoomNameUnderStrip();
}

void VMDirectCoverView::makeTimePassForOne()
{
    makeTimePass(1);
}

void VMDirectCoverView::makeTimePassForTwo()
{
    makeTimePass(2);
}

// Both mics count down on their own, but they share one label, which shows the mic that is the
// controller's current index. After a change of main mic the label is right again from the next
// tick.
void VMDirectCoverView::makeTimePass(int32_t mic)
{
    // A reference, so that the decrement reaches the field itself. The timer stops on the tick
    // that takes the count from 1 to 0.
    int32_t& left = mic == 1 ? _timeLenForMicOne : _timeLenForMicTwo;
    const int32_t before = left;
    --left;
    if (before <= 1) {
        stopMicTimer(mic);
        placeRoomNameUnderStrip();
    }
    if (m_controller && m_controller->currentIndex() == mic && _timeLabel) {
        _timeLabel->setText(formatTimeString(left));
        placeRoomNameUnderTime();
    }
}

// Hours appear from 3600 seconds on: 75 gives 01:15, 3599 gives 59:59 and 3725 gives 01:02:05.
// Zero and less give an empty text, which blanks the label at the end of a countdown.
std::string VMDirectCoverView::formatTimeString(int32_t seconds)
{
    if (seconds <= 0)
        return {};
    char text[32];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds % 3600 / 60, seconds % 60);
    return text;
}

// --- The tap over mic 2 -----------------------------------------------------------------------------------

void VMDirectCoverView::changeMainMic()
{
    // Each link may be null: no room, no such mic or no speaker on it all lead to id 0. An id that
    // isNotUserItem() picks out, or a missing controller, makes the tap count as an ordinary one
    // on the overlay.
    const auto room = model::currentRoom();
    const auto mic = room ? room->micInfoItemWithMicIndex(2) : nullptr;
    const auto speaker = mic ? mic->speakerUserItem() : nullptr;
    const int64_t id = speaker ? speaker->ID : 0;
    if (VMUitily::defaultUitily().isNotUserItem(id) || !m_controller) {
        onClick();
        return;
    }
    m_controller->doChangeMainMic();
}
