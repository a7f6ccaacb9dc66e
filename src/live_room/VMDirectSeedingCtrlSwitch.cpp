// Leaving the room on screen for another one without closing the screen: a
// drag to the neighbouring room of the list the viewer came from, or a tap on
// an anchor of the family strip (reLoginRoom).
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/LoggedInUserAndRoom.h"
#include "live_room/VMDirectSeedingCtrlFields.h"

#include "foundation/VMWebClientManager.h"
#include "live_room/AdmireAnimationView.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectCoverView.h"
#include "live_room/XXZovuMediaView.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIVisualEffectView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WebImage.h"
#include "web_api/NSObjectXX.h"

namespace {

constexpr const char* kReLoginKey = "reLoginRoom";
constexpr const char* kLoginTipKey = "loginFailedTip";
constexpr const char* kPreviewRemovalKey = "removeChangeViews";
constexpr const char* kLostAnchorText = "主播走丢了，请重新寻找";

// Where the drag began, in the window; main thread only, and one for the
// whole process as there is one finger on one room screen.
ui::Point& dragStart()
{
    static ui::Point start;
    return start;
}

using logged_in_user_and_room::currentRoom;

using seeding_fields::numberOf;
using seeding_fields::textOf;

} // namespace

// --- The family strip's switch --------------------------------------------------------------

bool VMDirectSeedingCtrl::reLoginRoom(const nlohmann::json& room)
{
    if (!room.is_object())
        return false;
    // A multi-mic room has no single anchor's stream to show here: the tap
    // switches nothing, so the room on screen keeps its kind.
    const int32_t kind = int32_t(numberOf(room, "stype"));
    if (kind != 1)
        return false;
    setType(kind);
    VMTempData::instance().iRoomType = true;
    leaveForSwitch();
    const bool viewer = !VMTempData::instance().isMine;
    // The new login must not hold up the main thread; the screen is pointed
    // at the new room once it has been sent.
    auto entered = m_scope.bind([this, room, viewer] {
        // Claimed and told in one pass on the main thread, so that no record
        // of the new room reaches the screen before whoever hears it beside
        // the screen is told.
        if (viewer)
            claimRoomClient();
        const auto anchor = fillSwitchedAnchor(room);
        enterSwitchedRoom(room);
        if (m_coverView)
            m_coverView->clearMessage();
        showSwitchedAnchor(room, anchor);
    });
    platform::MainLoop::main().postDelayed(
        kReLoginDelay,
        m_scope.bind([room, viewer, entered] {
            platform::OperationQueue::background().addOperation([room, viewer, entered] {
                if (viewer)
                    LiveRoomServices::shared().liveZovuUserLoginRoom(room);
                platform::MainLoop::main().post(entered);
            });
        }),
        this, kReLoginKey);
    return true;
}

// The old room is left at once: the picture stops and the room's waiting
// lines go, so nothing of it reaches the new one.
void VMDirectSeedingCtrl::leaveForSwitch()
{
    m_isCanChange = false;
    LiveRoomServices::shared().stopCapture();
    if (m_biliVideoView)
        m_biliVideoView->forceStop();
    m_pullUrl.reset();
    LiveRoomServices::shared().LogOutRoom();
    if (m_coverView)
        m_coverView->dropWaitingLines();
}

// The entry's anchor becomes the room's anchor (the room service has made a
// fresh one for the new room when it logged in; the screen's own fill keeps
// the list's name and photo on it).
std::shared_ptr<VMUserItem> VMDirectSeedingCtrl::fillSwitchedAnchor(const nlohmann::json& room)
{
    const auto current = currentRoom();
    auto anchor = std::make_shared<VMUserItem>();
    if (current) {
        std::scoped_lock hold(current->userListLock);
        // The old room's anchor is left as it was: its card may still be open.
        if (current->anchorUserItem && current->anchorUserItem->ID == numberOf(room, "id"))
            anchor = current->anchorUserItem;
        else
            current->anchorUserItem = anchor;
        anchor->ID = numberOf(room, "id");
        anchor->familyID = numberOf(room, "familyid");
        anchor->familyName = textOf(room, "familyname");
        anchor->setName(NSObjectXX::URLDecodedString(room.value("name", nlohmann::json())));
        anchor->setPhoneNum(int32_t(numberOf(room, "phid")));
    }
    return anchor;
}

// What every switch does to the screen once the new room's login is on its way.
void VMDirectSeedingCtrl::enterSwitchedRoom(const nlohmann::json& room)
{
    m_isLoginRoomSuc = false;
    _likeMessageIds.clear();
    setRoomIPInfo(room);
    if (m_coverView)
        m_coverView->setRoomType(VMTempData::instance().iRoomType ? 1 : 0);
    LiveRoomServices::shared().setIsFangjian(m_type == 0);
    if (!VMTempData::instance().isMine) {
        platform::MainLoop::main().cancelPrevious(this, kLoginTipKey);
        _loginTip = platform::MainLoop::main().postDelayed(kLoginTimeout, m_scope.bind([this] { loginFailedTip(); }), this,
                                                           kLoginTipKey);
    }
}

// The anchor of a live-zovu room fills the header and speaks on mic 1, whose
// stream the player starts.
void VMDirectSeedingCtrl::showSwitchedAnchor(const nlohmann::json& room, const std::shared_ptr<VMUserItem>& anchor)
{
    if (m_coverView)
        m_coverView->setLiveZovuUserInfo(anchor);
    std::shared_ptr<VMMicInfoItem> mic;
    if (const auto current = currentRoom()) {
        current->settleMicSpeaker(1, anchor);
        mic = current->micInfoItemWithMicIndex(1);
    }
    if (!mic) {
        mic = std::make_shared<VMMicInfoItem>();
        mic->micIndex = 1;
        mic->setSpeakerUserItem(anchor);
    }
    if (anchor)
        anchor->micIndex = 1;
    if (!m_biliVideoView)
        return;
    m_biliVideoView->removeMao();
    m_biliVideoView->setMicInfoItem(mic);
    const std::string url = textOf(room, "url");
    m_biliVideoView->setPullUrl(url.empty() ? std::nullopt : std::optional<std::string>(url));
}

std::shared_ptr<ui::UIPanGestureRecognizer> VMDirectSeedingCtrl::makePanGesture()
{
    return std::make_shared<ui::UIPanGestureRecognizer>(
        m_scope.bind([this](ui::UIGestureRecognizer& pan) { onViewPinch(pan); }));
}

// --- The neighbours' previews -------------------------------------------------------------

void VMDirectSeedingCtrl::makeChangeCover()
{
    if (!_bgView)
        return;
    const double width = _bgView->frame().width();
    const double height = _bgView->frame().height();
    auto preview = [&](double y, std::shared_ptr<ui::UIView>& holder, std::shared_ptr<ui::UIImageView>& image) {
        holder = ui::make<ui::UIView>(ui::Rect(0, y, width, height));
        holder->setClipsToBounds(true);
        image = ui::make<ui::UIImageView>(ui::Rect(0, 0, width, height));
        image->setContentMode(ui::ContentMode::ScaleAspectFill);
        holder->addSubview(image);
        holder->addSubview(ui::make<ui::UIVisualEffectView>(ui::BlurEffectStyle::Light, ui::Rect(0, 0, width, height)));
        view().addSubview(holder);
    };
    preview(-height, _topChangeView, _topChangeImageView);
    preview(height, _bottomChangeView, _bottomChangeImageView);
}

void VMDirectSeedingCtrl::getRoomList()
{
    if (VMTempData::instance().isMine)
        return;
    const auto anchor = XXBiliVideoView::roomAnchor();
    const int64_t anchorId = anchor ? anchor->ID : 0;
    LiveRoomServices::shared().getRoomInfoListCallBackWithAId(anchorId, m_scope.bind([this, anchorId](bool success, const nlohmann::json&) {
        if (!success)
            return;
        VMDirectSeedingCtrl* controller = this;
        controller->m_currentRoomIndex = NSObjectXX::getCurrentRoomItem(anchorId);
        const auto user = VMWebClientManager::defaultWebClient().currentUserItem();
        const nlohmann::json rooms = user && user->roomInfoList.is_array() ? user->roomInfoList : nlohmann::json::array();
        const int32_t position = controller->m_currentRoomIndex;
        // Only the first three rooms of the list have neighbours shown.
        auto entry = [&](int32_t at) -> const nlohmann::json* {
            return at >= 1 && size_t(at) <= rooms.size() ? &rooms[size_t(at) - 1] : nullptr;
        };
        const nlohmann::json* previous = position == 2 || position == 3 ? entry(position - 1) : nullptr;
        const nlohmann::json* next = position >= 1 && position <= 2 ? entry(position + 1) : nullptr;
        auto show = [](const nlohmann::json* room, const std::shared_ptr<ui::UIImageView>& image) {
            if (!room || !room->is_object() || !image)
                return;
            VMUserItem neighbour;
            neighbour.ID = numberOf(*room, "id");
            neighbour.familyID = numberOf(*room, "familyid");
            neighbour.familyName = textOf(*room, "familyname");
            neighbour.setName(NSObjectXX::URLDecodedString(room->value("name", nlohmann::json())));
            neighbour.setPhoneNum(int32_t(numberOf(*room, "phid")));
            const std::string url = neighbour.bigHeadUrl();
            if (!url.empty())
                WebImage::setImageWithURL(image, url);
        };
        show(previous, controller->_topChangeImageView);
        show(next, controller->_bottomChangeImageView);
    }));
}

// --- Dragging -----------------------------------------------------------------------------

void VMDirectSeedingCtrl::placeChangeViews(double y)
{
    if (!_bgView)
        return;
    ui::Rect frame = _bgView->frame();
    const double height = frame.height();
    frame.origin.y = y;
    _bgView->setFrame(frame);
    if (_bottomChangeView) {
        ui::Rect below = _bottomChangeView->frame();
        below.origin.y = y + height;
        _bottomChangeView->setFrame(below);
    }
    if (_topChangeView) {
        ui::Rect above = _topChangeView->frame();
        above.origin.y = y - height;
        _topChangeView->setFrame(above);
    }
}

void VMDirectSeedingCtrl::onViewPinch(ui::UIGestureRecognizer& pan)
{
    if (!m_isCanChange || !_bgView)
        return;
    const ui::Point at = pan.locationInView(nullptr);
    switch (pan.state()) {
    case ui::GestureState::Began:
        // Where the finger went down, so the picture keeps under it.
        if (const auto* drag = dynamic_cast<const ui::UIPanGestureRecognizer*>(&pan))
            dragStart() = drag->startLocation();
        else
            dragStart() = at;
        break;
    case ui::GestureState::Changed: {
        const double d = dragStart().y - at.y;
        if (NSObjectXX::checkNextRoom(m_currentRoomIndex, d > 0))
            placeChangeViews(-d);
        break;
    }
    case ui::GestureState::Ended:
    case ui::GestureState::Cancelled:
        moveToOut();
        break;
    default:
        break;
    }
}

void VMDirectSeedingCtrl::moveToOut()
{
    const double height = _bgView->frame().height();
    const double y = _bgView->frame().y();
    const bool down = y > kSwitchShare * height;
    const bool up = y < -kSwitchShare * height;
    // The neighbour may have gone from the list since the drag began.
    const bool switching = (down || up) && NSObjectXX::checkNextRoom(m_currentRoomIndex, up);
    const double target = down ? height : up ? -height : 0;
    if (switching) {
        leaveForSwitch();
        NSObjectXX::changeRoomWithCurrentRoomIndex(m_currentRoomIndex, up,
                                                   m_scope.bind([this, up](bool success, const nlohmann::json& room) {
                                                       changeRoomAnswer(up, success, room);
                                                   }));
    }
    ui::UIView::animate(kSwitchSeconds, [this, target] { placeChangeViews(target); },
                        m_scope.bind([this, switching](bool) {
                            if (switching)
                                removeOut();
                        }));
    if (switching) {
        closeBtn()->setEnabled(false);
        m_closeBtn->setHidden(false);
        m_closeBtn->setAlpha(1);
        if (m_roomIDLabel) {
            m_roomIDLabel->removeFromSuperview();
            m_roomIDLabel.reset();
        }
    }
}

// The old room's screen goes and a fresh one is built for the new room.
void VMDirectSeedingCtrl::removeOut()
{
    removeMediaViewWithIndex(1);
    removeMediaViewWithIndex(2);
    if (_bgView)
        _bgView->removeFromSuperview();
    _bgView.reset();
    auto top = std::move(_topChangeView);
    auto bottom = std::move(_bottomChangeView);
    _topChangeImageView.reset();
    _bottomChangeImageView.reset();
    platform::MainLoop::main().postDelayed(
        kPreviewRemoval,
        m_scope.bind([top, bottom] {
            if (top)
                top->removeFromSuperview();
            if (bottom)
                bottom->removeFromSuperview();
        }),
        this, kPreviewRemovalKey);
    if (m_coverView) {
        m_coverView->setController(nullptr);
        m_coverView->releaseData();
        m_coverView->removeFromSuperview();
        m_coverView.reset();
    }
    if (_zanView) {
        _zanView->removeFromSuperview();
        if (m_likeAnimation == _zanView)
            m_likeAnimation.reset();
        _zanView.reset();
    }
    if (m_biliVideoView) {
        m_biliVideoView->forceStop();
        m_biliVideoView.reset();
    }
    addBgView();
}

void VMDirectSeedingCtrl::changeRoomAnswer(bool isUP, bool success, const nlohmann::json& room)
{
    if (!success || !room.is_object()) {
        // The neighbour has gone: the old room is already left.
        zovuToast(kLostAnchorText);
        dismiss();
        return;
    }
    setType(int32_t(numberOf(room, "stype")));
    VMTempData::instance().iRoomType = m_type != 0;
    enterSwitchedRoom(room);
    claimRoomClient();
    m_currentRoomIndex += isUP ? 1 : -1;
    if (m_type != 1)
        return;
    std::shared_ptr<VMUserItem> anchor;
    if (const auto current = currentRoom()) {
        std::scoped_lock hold(current->userListLock);
        anchor = current->anchorUserItem;
    }
    showSwitchedAnchor(room, anchor);
    getRoomList();
    closeBtn()->setEnabled(false);
}
