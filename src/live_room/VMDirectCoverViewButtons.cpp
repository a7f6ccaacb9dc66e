// The overlay's taps and buttons that reach the room's panels: a tap on the
// picture closes what is open or sends a like, the anchor's head opens his
// card, the heart follows him (or collects a multi-mic room), the earnings
// pill opens his contribution ranking, the share button the share sheet, and
// the card's gift button the gift panel for the card's user.
#include "live_room/VMDirectCoverView.h"
#include "platform/ui/UIViewController.h"

#include "app_kit/WebPageOpener.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/LoggedInUserAndRoom.h"
#include "live_room/VMDirectShareView.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/VMFansListView.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMessageItem.h"
#include "model/VMUserItem.h"
#include "platform/NotificationCenter.h"
#include "web_api/NSObjectXX.h"
#include "web_api/ServerURL.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char* kZanKey = "zanToYes";
constexpr double kShareHeight = 177;

// What -intValue gives: a number, or the leading digits of a text; nothing is 0.
int intValue(const nlohmann::json& value)
{
    if (value.is_number())
        return value.get<int>();
    if (value.is_string())
        return std::atoi(value.get_ref<const std::string&>().c_str());
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return 0;
}

} // namespace

ui::UIView* VMDirectCoverView::fansList() const
{
    return _fansList.get();
}

void VMDirectCoverView::onClick()
{
    bool closed = closeGiftPanel();
    if (_aShareView) {
        const auto sheet = std::move(_aShareView);
        sheet->cancelButton();
        closed = true;
    }
    if (_textField && _textField->isFirstResponder()) {
        _textField->resignFirstResponder();
        closed = true;
    }
    if (ui::UIView* tools = toolsPanel(); tools && _toolsView && _bottomView) {
        const ui::Rect t = tools->frame();
        collapseTools(ui::Rect(t.x(), _toolsView->frame().y() + _bottomView->frame().y() - 6, t.width(), 0));
        return;
    }
    if (!closed)
        sendLike();
}

void VMDirectCoverView::sendLike()
{
    if (!_canZan)
        return;
    // Only a viewer of a live zovu likes; the anchor and multi-mic rooms just wait out the throttle.
    if (!m_isMine && m_iRoomType == 1)
        LiveRoomPanelServices::shared().SendLike();
    _canZan = false;
    platform::MainLoop::main().postDelayed(kLikeThrottle, m_scope.bind([this] { zanToYes(); }), this, kZanKey);
}

void VMDirectCoverView::doHeadClick()
{
    if (m_iRoomType == 0)
        return;
    VMDirectUserInfoOpener::Request request;
    request.parentController = hostController();
    request.noFollowEnable = false;
    request.isInRoom = true;
    if (m_isMine) {
        request.item = model::loggedInUser();
    } else {
        request.onFollowChange = m_scope.bind([this](bool isFollow) { setFollow(isFollow); });
        if (const auto room = model::currentRoom()) {
            std::scoped_lock hold(room->userListLock);
            request.item = room->anchorUserItem;
        }
    }
    VMDirectUserInfoOpener::open(request);
}

namespace {

using logged_in_user_and_room::roomAnchor;

} // namespace

void VMDirectCoverView::doFocus()
{
    if (!m_controller || !m_controller->isLoginRoomSuc())
        return;
    if (m_iRoomType == 0) {
        doLikeRoomClick();
        return;
    }
    const auto anchor = roomAnchor();
    if (!anchor)
        return;
    setFollow(true);
    // A refused follow puts the wide pill back, as a refused collect does;
    // the anchor hears of the follow only once it is made.
    LiveRoomPanelServices::shared().followAndTell(anchor->ID, m_scope.bind([this](int64_t code, const std::string&) {
        if (code == 0)
            return;
        setFollow(false);
        if (m_controller)
            m_controller->zovuToast(NSObjectXX::kNetworkFailureText);
    }));
}

void VMDirectCoverView::doLikeRoomClick()
{
    _isCollect = !_isCollect;
    setFollow(_isCollect);
    LiveRoomServices::shared().collectRoom(_roomID, m_scope.bind([this](bool success, const nlohmann::json& data) {
        if (!success) {
            _isCollect = !_isCollect;
            setFollow(_isCollect);
            if (m_controller)
                m_controller->zovuToast(data.is_string() ? data.get<std::string>() : std::string());
            return;
        }
        if (!_isCollect)
            return;
        auto line = std::make_shared<VMMessageItem>();
        line->setMessageWithChatType(7, 0, 0, {}, {}, kCollectedLine);
        updateMessage(line);
    }));
}

void VMDirectCoverView::doZovuAcceptGiftListCtrl()
{
    if (!m_controller)
        return;
    m_controller->setIsPush(true);
    const auto me = model::loggedInUser();
    const int64_t myId = me ? me->ID : 0;
    int64_t anchorId = myId;
    if (!m_isMine) {
        const auto anchor = roomAnchor();
        anchorId = anchor ? anchor->ID : 0;
    }
    char query[128];
    std::snprintf(query, sizeof query, "&user_id=%lld&uid=%lld", static_cast<long long>(anchorId),
                  static_cast<long long>(myId));
    WebPageOpener::open(m_controller->hostController(), kContributionTitle,
                        ServerURL::appHost() + "frontend/web/index.php?r=rankinglist/contribution" + query);
}

void VMDirectCoverView::zovuShareView()
{
    if (!m_controller)
        return;
    const ui::Rect screen = ui::mainScreenBounds();
    _aShareView = ui::make<VMDirectShareView>(
        ui::Rect(0, screen.height() - kShareHeight, screen.width(), kShareHeight));
    _aShareView->setParentController(m_controller->hostController().weak_from_this());
    m_controller->showOverRoom(_aShareView);
}

void VMDirectCoverView::selectUserInterfaceType(const nlohmann::json& userInfo)
{
    const auto type = userInfo.is_object() ? userInfo.find("type") : userInfo.end();
    const int kind = type != userInfo.end() ? intValue(*type) : 0;
    if (kind != 0) {
        if (_textField)
            _textField->becomeFirstResponder();
        return;
    }
    platform::MainLoop::main().post(m_scope.bind([this] { doGiftClickFromUserInfo(); }));
}
