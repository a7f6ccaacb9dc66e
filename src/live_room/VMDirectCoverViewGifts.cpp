// The overlay's gift button: it opens the gift panel for the room's anchor
// (or no one, on the anchor's own screen); a tap elsewhere closes it and
// keeps the gift last sent for the current-gift view.
#include "live_room/VMDirectCoverView.h"

#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectGiftCoverView.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMTempData.h"
#include "model/XXForceReleaseObj.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/WebImage.h"

#include <cstdio>

namespace {

constexpr double kPanelSlide = 0.3;
// Names the one pending hide of the current-gift view, so that showing it again can cancel the
// earlier countdown.
constexpr const char* kHideKey = "hiddenCurrentGift";

} // namespace

// Sets the receiver afresh and then takes the common path. Whoever was chosen before is replaced
// by the anchor, or by no one if the user is the anchor.
void VMDirectCoverView::doGiftClick()
{
    if (!m_controller || !m_controller->isLoginRoomSuc())
        return;
    const auto room = model::currentRoom();
    const auto me = model::loggedInUser();
    if (room) {
        std::scoped_lock hold(room->userListLock);
        const bool anchorIsMe = room->anchorUserItem && me && room->anchorUserItem->ID == me->ID;
        room->currentInterfaceUser = anchorIsMe ? nullptr : room->anchorUserItem;
    }
    doGiftClickFromUserInfo();
}

// Opens the panel for the receiver already set in the room, so a caller with a certain user in
// mind sets currentInterfaceUser first. It stops with a toast while the gift list is still empty.
void VMDirectCoverView::doGiftClickFromUserInfo()
{
    if (!m_controller || !m_controller->isLoginRoomSuc())
        return;
    const auto room = model::currentRoom();
    if (!room || room->sourceGiftListCopy().empty()) {
        m_controller->zovuToast("礼物列表加载中,请稍等");
        return;
    }
    // A panel that is still open is used again; closeGiftPanel empties the field, so the next
    // opening builds a new one.
    if (!_giftView) {
        _giftView = ui::make<VMDirectGiftCoverView>();
        _giftView->setController(roomScreen());
        addSubview(_giftView);
    }
    coverRoomWithGiftPanel(true);
    LiveRoomServices::shared().getTotalAccount();
    const auto me = model::loggedInUser();
    if (me)
        _giftView->makeData(std::to_string(me->userBalance()), 0);
    {
        std::scoped_lock hold(room->userListLock);
        // A missing receiver, or one with ID 0, falls back to the anchor. The anchor's own screen
        // is left without one, so that the anchor is not set up to receive their own gifts.
        const bool noTarget = !room->currentInterfaceUser || room->currentInterfaceUser->ID == 0;
        const bool anchorIsMe = room->anchorUserItem && me && room->anchorUserItem->ID == me->ID;
        if (noTarget && !anchorIsMe)
            room->currentInterfaceUser = room->anchorUserItem;
    }
    const double sh = ui::mainScreenBounds().height();
    auto* panel = _giftView.get();
    const ui::Rect f = panel->frame();
    // The panel starts just below the screen and slides up by its own height: on a screen of 800 a
    // panel of 300 goes from 800 to 500.
    panel->setFrame(ui::Rect(f.x(), sh, f.width(), f.height()));
    ui::UIView::animate(kPanelSlide, [panel, sh] {
        const ui::Rect g = panel->frame();
        panel->setFrame(ui::Rect(g.x(), sh - g.height(), g.width(), g.height()));
    });
    if (_bottomView)
        _bottomView->setHidden(true);
    m_controller->setCloseButtonHidden(true);
}

// The panel is the overlay's front sheet while it is open: the gifts' pictures
// and prices are read through no chat line (the panel's dark ground is
// translucent, so the chat list is put away rather than left to show, and so
// is the current-gift button that lies where the send button is; closing the
// panel shows it again), the banners and awards that arrive meanwhile go
// under it, and the room does not page sideways under it, which would take
// the panel off screen with the close button still hidden.
void VMDirectCoverView::coverRoomWithGiftPanel(bool open)
{
    if (_tableBgView)
        _tableBgView->setHidden(open);
    // Only the hiding is done here; on closing, showCurrentGift decides whether there is a gift to
    // show.
    if (open && _currenGiftView)
        _currenGiftView->setHidden(true);
    if (auto* scroll = dynamic_cast<ui::UIScrollView*>(superview()))
        scroll->setScrollEnabled(!open);
}

void VMDirectCoverView::didAddSubview(ui::UIView* subview)
{
    // Runs for children as they are added. The lane is put behind the chat first, and then an open
    // gift panel is raised over everything, so the panel ends in front.
    if (_textField && _textField->isFirstResponder())
        keepLaneBehindChat(subview);
    // The panel's own arrival is skipped, and the superview test keeps out a panel that is not a
    // child of the overlay at this moment.
    if (_giftView && subview != _giftView.get() && _giftView->superview() == this)
        bringSubviewToFront(_giftView.get());
}

// Returns false when no panel is open, so a caller can tell whether the tap was used up by closing
// one.
bool VMDirectCoverView::closeGiftPanel()
{
    if (!_giftView)
        return false;
    // The gift must be read while the panel is still held; showCurrentGift then puts it on the
    // button and starts its countdown.
    _currentGiftItem = _giftView->currentGiftItem();
    showCurrentGift();
    // The field is emptied before the slide starts, so a second call during the slide returns
    // false. The local pointer, copied into the completion, keeps the panel alive until it has
    // left the screen.
    auto panel = std::move(_giftView);
    panel->stopTick();
    if (m_controller)
        m_controller->setOnBalance({});
    const double sh = ui::mainScreenBounds().height();
    auto* view = panel.get();
    // The room's buttons come back only to an overlay that has not ended.
    auto restore = m_scope.bind([this] {
        // A new panel may have opened during the slide; then the chat list must stay hidden and
        // the room must not page.
        if (!_giftView)
            coverRoomWithGiftPanel(false);
        if (_bottomView)
            _bottomView->setHidden(false);
        if (m_controller)
            m_controller->setCloseButtonHidden(false);
    });
    ui::UIView::animate(kPanelSlide, [view, sh] {
        const ui::Rect f = view->frame();
        view->setFrame(ui::Rect(f.x(), sh, f.width(), f.height()));
    }, [panel, restore](bool) {
        panel->removeFromSuperview();
        XXForceReleaseObj::forceRelease(panel.get());
        restore();
    });
    return true;
}

void VMDirectCoverView::showCurrentGift()
{
    // Called even without a gift, because it is also what hides the view in that case.
    currenGiftView();
    if (!_currentGiftItem)
        return;
    _progressView->setProgress(1);
    auto& loop = platform::MainLoop::main();
    // The earlier hide is cancelled, so each showing lasts the full kCurrentGiftLife, counted from
    // the latest one.
    loop.cancelPrevious(this, kHideKey);
    loop.postDelayed(kCurrentGiftLife, m_scope.bind([this] { hiddenCurrentGift(); }), this, kHideKey);
}

// Builds the views at the first call and refreshes picture, count and price at each call. With no
// current gift it returns the view hidden and leaves the old contents in it. _progressView exists
// only after this has run, which is why showCurrentGift calls it first.
const std::shared_ptr<ui::UIView>& VMDirectCoverView::currenGiftView()
{
    if (!_currenGiftView) {
        const ui::Rect screen = ui::mainScreenBounds();
        _currenGiftView = ui::make<ui::UIView>(ui::Rect(screen.width() - 86, screen.height() - 146, 73, 73));
        _currenGiftView->addGestureRecognizer(
            std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { doSendGift(); }));
        addSubview(_currenGiftView);
        _progressView = ui::make<XXProgressView>(_currenGiftView->bounds());
        _currenGiftView->addSubview(_progressView);
        _currentGiftImageView = ui::make<ui::UIImageView>(ui::Rect(0, 0, 50, 50));
        // Half of the view's 73 points, which puts the picture in its middle.
        _currentGiftImageView->setCenter(ui::Point{36.5, 36.5});
        _currenGiftView->addSubview(_currentGiftImageView);
        _giftPriceBgView = ui::make<ui::UIView>(ui::Rect(0, 0, 0, 20));
        _giftPriceBgView->setBackgroundColor(ui::Color{0, 0, 0, 0.5});
        _giftPriceBgView->setCornerRadius(10);
        _giftPriceBgView->setClipsToBounds(true);
        _currenGiftView->addSubview(_giftPriceBgView);
        _giftPriceImage = ui::make<ui::UIImageView>(ui::Rect(5, 3, 14, 14));
        _giftPriceImage->setImage(ui::UIImage::imageNamed("money_icon"));
        _giftPriceBgView->addSubview(_giftPriceImage);
        _currentGiftLabel = ui::make<ui::UILabel>(ui::Rect(0, _currentGiftImageView->frame().maxY(), 73, 11));
        _currentGiftLabel->setTextColor(ui::whiteColor());
        _currentGiftLabel->setFont(Extention::pingfangMFontWithSize(11));
        _currentGiftLabel->setTextAlignment(platform::TextAlignment::Center);
        _giftPriceBgView->addSubview(_currentGiftLabel);
        _numberOfCurrentGiftLabel = ui::make<ui::UILabel>(ui::Rect(0, 0, 73 + 4, 15));
        _numberOfCurrentGiftLabel->setTextColor(ui::rgb(243, 52, 117));
        _numberOfCurrentGiftLabel->setFont(platform::Font::named("Helvetica-BoldOblique", 15));
        _currenGiftView->addSubview(_numberOfCurrentGiftLabel);
    }
    if (!_currentGiftItem) {
        _currenGiftView->setHidden(true);
        return _currenGiftView;
    }
    _currenGiftView->setHidden(false);
    WebImage::setImageWithURL(_currentGiftImageView, _currentGiftItem->giftImageURLPath());
    const double w = _currenGiftView->bounds().width();
    _numberOfCurrentGiftLabel->setText("x" + std::to_string(_currentGiftItem->sendCount));
    _numberOfCurrentGiftLabel->sizeToFit();
    ui::Rect n = _numberOfCurrentGiftLabel->frame();
    // The label is pushed to the right edge with one point of extra width: a fitted width of 20 in
    // a view of 73 gives x 52 and width 21.
    _numberOfCurrentGiftLabel->setFrame(ui::Rect(w - (n.width() + 1), n.y(), n.width() + 1, n.height()));
    char price[32];
    // Rounded to a whole number for display only; doSendGift compares the unrounded price.
    std::snprintf(price, sizeof price, "%.f", _currentGiftItem->price);
    _currentGiftLabel->setText(price);
    _currentGiftLabel->sizeToFit();
    const ui::Rect icon = _giftPriceImage->frame();
    // The 15 points are 5 before the icon and 10 after the text. With the icon 14 wide and a text
    // of 20, the pill is 49 wide, and the text runs from 19 to 39.
    const double pillWidth = icon.width() + 15 + _currentGiftLabel->frame().width();
    _giftPriceBgView->setFrame(ui::Rect(0, 0, pillWidth, 20));
    // Centred on the lower edge of the progress ring, so that half of the pill hangs below it:
    // around y 73 it spans 63 to 83.
    _giftPriceBgView->setCenter(ui::Point{w / 2, _progressView->frame().height()});
    const ui::Rect l = _currentGiftLabel->frame();
    _currentGiftLabel->setFrame(ui::Rect(icon.maxX(), (20 - l.height()) / 2, l.width(), l.height()));
    return _currenGiftView;
}

void VMDirectCoverView::hiddenCurrentGift()
{
    // Dropping the gift also disarms the button, since doSendGift does nothing without one.
    _currentGiftItem.reset();
    if (_currenGiftView)
        _currenGiftView->setHidden(true);
}

// Sends the shown gift once more without opening the panel. Balance, receiver and presence in the
// room are checked in this order, and the first failure ends it with its own message.
void VMDirectCoverView::doSendGift()
{
    if (!_currentGiftItem || !m_controller)
        return;
    const auto me = model::loggedInUser();
    // A balance that exactly meets the price is enough.
    if (!me || _currentGiftItem->price > double(me->userBalance())) {
        m_controller->zovuNoHaveMoneyAler();
        return;
    }
    const auto room = model::currentRoom();
    std::shared_ptr<VMUserItem> target;
    if (room) {
        std::scoped_lock hold(room->userListLock);
        // Copied under the lock and used after it; the shared pointer keeps the user alive even if
        // the room picks another receiver meanwhile.
        target = room->currentInterfaceUser;
    }
    if (!target || target->ID == 0) {
        m_controller->zovuToast(VMTempData::instance().iRoomType ? "礼物发送失败" : "请选择送礼人");
        return;
    }
    // The room can't be null here, because a receiver could only have come from it.
    if (!room->isExistUser(target->ID)) {
        m_controller->zovuToast("用户已离开");
        return;
    }
    // The countdown starts again before the gift goes out, so repeated taps keep the button on
    // screen.
    showCurrentGift();
    m_controller->sendGift(_currentGiftItem);
}
