/*
 * Shows the gifts of one category in a paged grid, tracks which gift is chosen and how many to
 * send, and passes the choice to the controller. layout copies the gifts from the current room and
 * builds the grid first and the bottom bar second. A tap on a cell changes m_selected and
 * _currentCount, which the badge, the recipient line and the gift's own sendCount then follow.
 * doSendGift checks the balance and the recipient before it sends. A timer counts down the combo
 * button that shares the send button's place.
 */
#include "live_room/VMDirectGiftCoverView.h"

#include "foundation/VMStringCategory.h"
#include "foundation/WQSize.h"
#include "live_room/LiveRoomServices.h"
#include "live_room/VMDirectRechargeOpener.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/Image.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/WebImage.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

const ui::Color kAccent = ui::rgb(216, 61, 255);
const ui::Color kHighlight = ui::rgb(235, 157, 255);

std::shared_ptr<ui::UIView> divider(ui::Rect frame)
{
    auto line = ui::make<ui::UIView>(frame);
    line->setBackgroundColor(ui::rgb(229, 229, 229, 0.5));
    return line;
}

// Paints a bitmap of one colour, because a button takes a background image per state but a plain
// background colour does not vary by state. Sizes are rounded and kept to at least 1, so 93.75 x
// 48 gives a 94 x 48 bitmap and a zero size still gives a valid one.
ui::UIImagePtr solidImage(ui::Color colour, ui::Size size)
{
    platform::Image bitmap(std::max(1, int(std::lround(size.width))), std::max(1, int(std::lround(size.height))));
    bitmap.fill(platform::Color{colour.red, colour.green, colour.blue, colour.alpha});
    return ui::UIImage::withBitmap(std::move(bitmap));
}

// Reads the chosen recipient under the room's user list lock. The returned shared pointer keeps
// the user alive after the lock is released. Null means there is no room or nobody is chosen.
std::shared_ptr<VMUserItem> giftTarget()
{
    const auto room = model::currentRoom();
    if (!room)
        return nullptr;
    std::scoped_lock hold(room->userListLock);
    return room->currentInterfaceUser;
}

// Mics a room numbers, from 0.
constexpr int32_t kHighestMicIndex = 13;

// Whom the gift goes to, named: his own name, else the one the room knows
// him by in its audience or on a mic (a multi-mic room's host may come by
// number alone), else his number, as a banner names one without a name.
std::string targetName(const VMUserItem& target)
{
    if (!target.name().empty())
        return target.name();
    if (const auto room = model::currentRoom()) {
        if (auto known = room->nameWithID(target.ID))
            return *known;
        for (int32_t i = 0; i <= kHighestMicIndex; ++i) {
            const auto speaker = room->speakerOfMic(i);
            // A mic that holds the right user without a name does not end the search; the loop
            // goes on and may still fall through to the number.
            if (speaker && speaker->ID == target.ID && !speaker->name().empty())
                return speaker->name();
        }
    }
    return std::to_string(target.ID);
}

} // namespace

VMDirectGiftCoverView::VMDirectGiftCoverView()
    : ui::UIView(ui::Rect(0, ui::mainScreenBounds().height() - kHeight, ui::mainScreenBounds().width(), kHeight))
{
    layout();
    m_tick = platform::MainLoop::main().addTimer(kTick, m_scope.bind([this] { makeTime(); }), true, this);
    setUserInteractionEnabled(true);
    // Taps on the panel stop here instead of reaching the overlay behind it.
    addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>([](ui::UIGestureRecognizer&) {}));
}

// The scroll view holds the panel as its delegate, and clearing it prevents calls into a destroyed
// panel if the scroll view is still alive somewhere. The null check covers a panel whose grid was
// never built.
VMDirectGiftCoverView::~VMDirectGiftCoverView()
{
    stopTick();
    platform::MainLoop::main().cancelPrevious(this);
    if (_scrollView)
        _scrollView->setDelegate(nullptr);
}

// Can be called repeatedly: the handle goes back to 0, which stands for no timer.
void VMDirectGiftCoverView::stopTick()
{
    if (m_tick != 0)
        platform::MainLoop::main().cancel(m_tick);
    m_tick = 0;
}

void VMDirectGiftCoverView::setController(VMDirectSeedingCtrl* controller)
{
    m_controller = controller;
    if (!controller)
        return;
    // The balance is read again when the room reports a change, so the handler needs no amount
    // passed to it. Binding to m_scope keeps it from running after the panel is gone.
    controller->setOnBalance(m_scope.bind([this] {
        if (const auto me = model::loggedInUser())
            makeData(std::to_string(me->userBalance()), 0);
    }));
}

// Needs at least two categories, as the gifts come from the second one. With fewer it requests the
// gift list and returns before any view is made, leaving the labels, the buttons and the scroll
// view null; later methods check for that.
void VMDirectGiftCoverView::layout()
{
    _currentCount = 1;
    _dataArray.clear();
    const auto room = model::currentRoom();
    // The decltype gives an empty list of the same type when there is no room, so the size check
    // handles both cases.
    const auto categories = room ? room->sourceGiftListCopy() : decltype(room->sourceGiftListCopy()){};
    if (categories.size() < 2) {
        LiveRoomServices::shared().LiveZovuGiftList();
        return;
    }
    if (categories[1])
        _dataArray = categories[1]->giftList;
    // Null entries go before the grid is built. The cells use each gift without a check, and their
    // indexes must match the final array.
    std::erase(_dataArray, nullptr);
    setBackgroundColor(ui::Color{0, 0, 0, 0.7});
    // The grid must come first: contentView works out _pageNum, and bottomView gives that number
    // to the page control.
    addSubview(contentView());
    addSubview(bottomView());
}

const std::shared_ptr<ui::UIView>& VMDirectGiftCoverView::contentView()
{
    if (_contentView)
        return _contentView;
    const double w = bounds().width();
    _contentView = ui::make<ui::UIView>(ui::Rect(0, 0, w, kContentHeight));
    _toUserView = ui::make<ui::UIView>(ui::Rect(0, 0, w, 28));
    _toUserLabel = ui::make<ui::UILabel>(ui::Rect(16, 7, w - 16, 14));
    _toUserLabel->setFont(Extention::pingfangMFontWithSize(14));
    _toUserLabel->setTextColor(ui::rgb(206, 148, 228));
    _toUserLabel->setText("送给");
    _toUserView->addSubview(_toUserLabel);
    _toUserView->addSubview(divider(ui::Rect(0, 27, w, 0.5)));
    _contentView->addSubview(_toUserView);

    _scrollView = ui::make<ui::UIScrollView>(ui::Rect(0, 28, w, 180));
    // Badges start 6 points above their cell, so those in the top row reach over the scroll view's
    // edge. Clipping would cut them, and also the enlarged cell during the tap animation.
    _scrollView->setClipsToBounds(false);
    _contentView->addSubview(_scrollView);
    // Rounds up, so a partly filled page still counts. With eight gifts to a page, 17 gifts give
    // (17 + 7) / 8 = 3 pages, and an empty list gives 0.
    _pageNum = int64_t((_dataArray.size() + kPerPage - 1) / kPerPage);
    // Must run before refreshTarget, which writes nothing until a first gift has been selected
    // here.
    buildPages();
    refreshTarget();
    return _contentView;
}

// Makes one cell per gift, in the order of _dataArray, with the picture, price and name stacked in
// it. The first gift starts out selected.
void VMDirectGiftCoverView::buildPages()
{
    const double w = bounds().width();
    const double cellWidth = w / 4;
    const auto placeholder = ui::UIImage::imageNamed("Default_gift");
    const std::string currency = platform::Bundle::main().localizedString("VMTopViewCell4", "K点");
    for (size_t index = 0; index < _dataArray.size(); ++index) {
        const auto& gift = _dataArray[index];
        const size_t page = index / kPerPage;
        const size_t i = index % kPerPage;
        // Cells fill four columns row by row, then move one panel width to the right for the next
        // page. With eight to a page on a 375-point width, index 13 is page 1, slot 5: column 1,
        // row 1, so x is 375 + 93.75 = 468.75 and y is 90.
        auto cell = ui::make<ui::UIView>(
            ui::Rect(double(page) * w + cellWidth * double(i % 4), 90.0 * double(i / 4), cellWidth, 90));
        // Kept parallel to _dataArray: doFaceClick uses one index for both.
        _viewArray.push_back(cell);
        cell->setTag(ui::stringTag("view") + int64_t(index));
        cell->addGestureRecognizer(std::make_shared<ui::UITapGestureRecognizer>(
            [this, index](ui::UIGestureRecognizer&) { doFaceClick(index); }));

        auto picture = ui::make<ui::UIImageView>(ui::Rect(0, 0, 55, 55));
        picture->setCenter(ui::Point{cellWidth / 2, 30});
        // The download callbacks hold the picture weakly and do not touch the panel, so a late
        // answer finds nothing to do once the cell is gone. The animated image is tried first,
        // then the still one if that fails, then the placeholder.
        std::weak_ptr<ui::UIImageView> weakPicture = picture;
        const std::string still = gift->giftImageURLPath();
        WebImage::setImageWithURL(picture, gift->giftAnmationImageURLPath(), placeholder,
                                  [weakPicture, still, placeholder](ui::UIImagePtr image) {
                                      const auto view = weakPicture.lock();
                                      if (image || !view)
                                          return;
                                      WebImage::setImageWithURL(view, still, placeholder,
                                                                [weakPicture, placeholder](ui::UIImagePtr again) {
                                                                    const auto v = weakPicture.lock();
                                                                    if (!again && v)
                                                                        v->setImage(placeholder);
                                                                });
                                  });
        cell->addSubview(picture);

        auto price = ui::make<ui::UILabel>(ui::Rect((cellWidth - 60) / 2, picture->frame().maxY() + 5, 60, 10));
        price->setFont(Extention::pingfangRFontWithSize(10));
        price->setTextColor(ui::whiteColor());
        price->setTextAlignment(platform::TextAlignment::Center);
        char text[64];
        // Prints the price without decimals, so 9.9 appears as 10. The send check uses the
        // unrounded price.
        std::snprintf(text, sizeof text, "%.f", gift->price);
        price->setText(text + currency);
        cell->addSubview(price);

        auto name = ui::make<ui::UILabel>(ui::Rect(0, price->frame().maxY() + 4, cellWidth, 10));
        name->setFont(Extention::pingfangLFontWithSize(10));
        name->setTextColor(ui::Color{1, 1, 1, 0.5});
        name->setTextAlignment(platform::TextAlignment::Center);
        name->setText(gift->name);
        cell->addSubview(name);

        // Matches the count of 1 that layout has just set, so the badge, m_selected and sendCount
        // agree from the start.
        if (index == 0) {
            decorate(*cell, index);
            m_selected = gift;
            gift->sendCount = 1;
        }
        _scrollView->addSubview(cell);
    }
    // The width is counted in whole pages, so a last page with few gifts can still be scrolled
    // fully into view and paging stops at its edge.
    _scrollView->setContentSize(ui::Size{double(_pageNum) * w, _scrollView->frame().height()});
    _scrollView->setPagingEnabled(true);
    _scrollView->setShowsHorizontalScrollIndicator(false);
    _scrollView->setShowsVerticalScrollIndicator(false);
    _scrollView->setDelegate(this);
}

// Adds the selection frame and the count badge to a cell. The badge text comes from _currentCount,
// which must be set before the call. The tags are how doFaceClick finds these views again to
// remove them.
void VMDirectGiftCoverView::decorate(ui::UIView& cell, size_t index)
{
    auto frame = ui::make<ui::UIView>(cell.bounds());
    frame->setBorderWidth(1.5);
    frame->setBorderColor(kHighlight);
    frame->setBackgroundColor(ui::rgb(216, 61, 255, 0.3));
    frame->setTag(kSelectionTag);
    // Inserted at the bottom of the cell, so the tint lies behind the picture and the texts.
    cell.insertSubview(frame, 0);

    const double cellWidth = cell.bounds().width();
    // The badge sticks out 5 points beyond the cell's right edge: 32 points inside it plus 5
    // outside make its width of 37.
    auto badge = ui::make<ui::UIView>(ui::Rect(cellWidth - 32, -6, 37, 13));
    badge->setBackgroundColor(kHighlight);
    badge->setCornerRadius(6);
    badge->setClipsToBounds(true);
    badge->setTag(kBadgeTag);
    auto label = ui::make<ui::UILabel>(badge->bounds());
    label->setFont(Extention::pingfangMFontWithSize(10));
    label->setTextColor(ui::whiteColor());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setTag(kBadgeLabelTag);
    label->setText("X" + std::to_string(_currentCount));
    badge->addSubview(label);
    cell.addSubview(badge);
    // In the fourth column the badge hangs off the cell's left edge, not past the screen's right one.
    if (index % 4 == 3)
        badge->setCenter(ui::Point{10, badge->center().y});
}

// Tapping the selected gift again moves its count to the value nextCount gives; tapping another
// gift starts over at 1. The count and the selection are updated first, because decorate and
// refreshTarget read them.
void VMDirectGiftCoverView::doFaceClick(size_t index)
{
    if (index >= _dataArray.size())
        return;
    const auto gift = _dataArray[index];
    if (gift == m_selected) {
        _currentCount = VMGiftItem::nextCount(_currentCount);
    } else {
        _currentCount = 1;
        // The count is stored on the gift object itself, so the gift being left goes back to 1 and
        // does not keep its old number.
        if (m_selected)
            m_selected->sendCount = 1;
    }
    m_selected = gift;
    gift->sendCount = _currentCount;
    // Strips every cell instead of remembering which one was decorated. The inner loop repeats
    // until no view with the tag is left.
    for (const auto& cell : _viewArray)
        for (int64_t tag : {kSelectionTag, kBadgeLabelTag, kBadgeTag})
            while (ui::UIView* old = cell->viewWithTag(tag)) {
                // viewWithTag can return the cell itself if its own tag matches. Stopping there
                // keeps the cell in the grid and keeps the loop from finding it forever.
                if (old == cell.get())
                    break;
                old->removeFromSuperview();
            }
    auto& cell = *_viewArray[index];
    decorate(cell, index);
    // The cell jumps to 1.2 times its size and shrinks back over 0.2 s, as an answer to the tap.
    cell.setTransform(ui::AffineTransform::scale(1.2, 1.2));
    auto* view = &cell;
    ui::UIView::animate(0.2, [view] { view->setTransform(ui::AffineTransform::identity()); });
    refreshTarget();
}

// Rewrites the line that names the recipient, the count and the gift. Without a recipient with a
// nonzero ID, a label or a selected gift, it leaves the line as it stands.
void VMDirectGiftCoverView::refreshTarget()
{
    const auto target = giftTarget();
    if (!target || target->ID == 0 || !_toUserLabel || !m_selected)
        return;
    std::string unit = VMStringCategory::currentAppLocatiString(m_selected->unit);
    if (unit.empty())
        unit = "个";
    const std::string head = "送给";
    const std::string name = targetName(*target);
    const std::string tail = " " + std::to_string(_currentCount) + unit + m_selected->name;
    ui::NSAttributedString text(head + name + tail, _toUserLabel->font(), kHighlight);
    // The range is counted in UTF-16 units, not in the bytes of the std::string. The two
    // characters of the head take 6 bytes in UTF-8 but 2 units, so the name Tom gets the range 2,
    // 3. Only the name turns white; the rest keeps the highlight colour.
    text.addColor(ui::whiteColor(),
                  ui::NSRange{platform::utf16::length(head), platform::utf16::length(name)});
    _toUserLabel->setAttributedText(text);
}

// Builds the bar once, on first use. The recharge link is placed from the money label, and the
// send button takes its vertical centre from that label, so the label has to exist before both.
const std::shared_ptr<ui::UIView>& VMDirectGiftCoverView::bottomView()
{
    if (_bottomView)
        return _bottomView;
    const double w = bounds().width();
    _bottomView = ui::make<ui::UIView>(ui::Rect(0, kContentHeight, w, 50));

    _control = ui::make<ui::UIPageControl>(ui::Rect(0, -3, w, 30));
    _control->setNumberOfPages(int(_pageNum));
    _control->setCurrentPage(0);
    _control->setTag(ui::stringTag("UIPageControl"));
    // A change on the page control scrolls the grid. The other direction, from a swipe to the
    // dots, is handled in scrollViewDidEndDecelerating.
    _control->addTarget(this, [this](ui::UIControl&) {
        _scrollView->setContentOffset(ui::Point{_control->currentPage() * bounds().width(), 0}, true);
    }, ui::ControlEventValueChanged);
    _bottomView->addSubview(_control);

    const auto moneyImage = ui::UIImage::imageNamed("money_icon");
    const ui::Size iconSize = moneyImage ? moneyImage->size() : ui::Size{12, 12};
    auto icon = ui::make<ui::UIImageView>(ui::Rect(16, (50 - iconSize.height) / 2, iconSize.width, iconSize.height));
    icon->setImage(moneyImage);
    _bottomView->addSubview(icon);

    // The width of 20 is provisional; makeData fits it to the balance text.
    _moneyLabel = ui::make<ui::UILabel>(ui::Rect(icon->frame().maxX() + 4, (50 - 12) / 2, 20, 12));
    _moneyLabel->setFont(Extention::pingfangMFontWithSize(12));
    _moneyLabel->setTextColor(ui::whiteColor());
    _bottomView->addSubview(_moneyLabel);

    _rechargeBtn = ui::make<ui::UIButton>(ui::Rect(0, 0, 37, 12));
    _rechargeBtn->setTitle("充值 >", ui::ControlStateNormal);
    _rechargeBtn->titleLabel().setFont(Extention::pingfangMFontWithSize(12));
    _rechargeBtn->setTitleColor(kHighlight, ui::ControlStateNormal);
    // Adds half the button's width to a gap of 15, so its left edge sits 15 points after the
    // label. makeData keeps the same gap when the label grows.
    _rechargeBtn->setCenter(ui::Point{_moneyLabel->frame().maxX() + 15 + 37 / 2.0, _moneyLabel->center().y});
    _rechargeBtn->addTarget(this, [this](ui::UIControl&) { doRecharge(); }, ui::ControlEventTouchUpInside);
    _bottomView->addSubview(_rechargeBtn);

    _bottomView->addSubview(divider(ui::Rect(0, 2, w, 0.5)));

    _submitBtn = ui::make<ui::UIButton>(ui::Rect(w - w / 4, 5, w / 4, 48));
    _submitBtn->setCenter(ui::Point{_submitBtn->center().x, _moneyLabel->center().y});
    const ui::Size size = _submitBtn->bounds().size;
    _submitBtn->setBackgroundImage(solidImage(kAccent, size), ui::ControlStateNormal);
    _submitBtn->setBackgroundImage(solidImage(ui::rgb(175, 67, 216), size), ui::ControlStateHighlighted);
    _submitBtn->setTitle("赠送", ui::ControlStateNormal);
    _submitBtn->titleLabel().setFont(Extention::pingfangLFontWithSize(16));
    _submitBtn->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    _submitBtn->addTarget(this, [this](ui::UIControl&) { doSendGift(); }, ui::ControlEventTouchUpInside);
    _bottomView->addSubview(_submitBtn);

    // Placed on the send button's centre and added after it, so when shown it lies on top and
    // takes the taps there.
    const auto& combo = countdownBtn();
    combo->setCenter(_submitBtn->center());
    _bottomView->addSubview(combo);
    return _bottomView;
}

const std::shared_ptr<ui::UIView>& VMDirectGiftCoverView::countdownBtn()
{
    if (_countdownBtn)
        return _countdownBtn;
    _countdownBtn = ui::make<ui::UIView>(ui::Rect(0, 0, 44, 44));
    _countdownBtn->setBackgroundColor(ui::clearColor());
    _countdownBtn->setCornerRadius(22);
    _countdownBtn->setClipsToBounds(true);
    auto disc = ui::make<ui::UIView>(ui::Rect(0, 0, 35, 35));
    disc->setBackgroundColor(kAccent);
    disc->setCornerRadius(17.5);
    disc->setCenter(ui::Point{22, 22});
    _countDownLabel = ui::make<ui::UILabel>(disc->bounds());
    _countDownLabel->setFont(platform::Font::systemFont(15));
    _countDownLabel->setTextColor(ui::whiteColor());
    _countDownLabel->setTextAlignment(platform::TextAlignment::Center);
    _countDownLabel->setText("3");
    disc->addSubview(_countDownLabel);
    _countdownBtn->addSubview(disc);
    _progressView = ui::make<XXProgressView>(ui::Rect(0, 0, 44, 44));
    _progressView->setProgress(1.0);
    _countdownBtn->addSubview(_progressView);
    // A tap on the combo button goes through the same checks as the send button.
    _countdownBtn->addGestureRecognizer(
        std::make_shared<ui::UITapGestureRecognizer>([this](ui::UIGestureRecognizer&) { doSendGift(); }));
    _countdownBtn->setHidden(true);
    return _countdownBtn;
}

void VMDirectGiftCoverView::layoutSubviews()
{
    ui::UIView::layoutSubviews();
    // The recharge link is for every login but the maker's own account.
    if (_rechargeBtn)
        _rechargeBtn->setHidden(platform::UserDefaults::standard().stringForKey("logintype") == "MORA");
}

// Shows the balance and moves the recharge link to fit it; the second argument is not used. The
// early return covers a panel built without its gift list, where neither the label nor the link
// exists.
void VMDirectGiftCoverView::makeData(const std::string& balance, int64_t)
{
    if (!_moneyLabel)
        return;
    _moneyLabel->setText(balance + "K点");
    const double width = WQSize::sizeWithFontByWidth(_moneyLabel->text(), platform::Font::systemFont(12), 1000).width;
    ui::Rect m = _moneyLabel->frame();
    _moneyLabel->setFrame(ui::Rect(m.x(), m.y(), width, m.height()));
    ui::Rect r = _rechargeBtn->frame();
    // Reads the label's frame after it was resized, so the link follows the new width.
    _rechargeBtn->setFrame(ui::Rect(_moneyLabel->frame().maxX() + 15, r.y(), r.width(), r.height()));
    // Leads to layoutSubviews, which decides again whether the recharge link is hidden.
    setNeedsLayout();
    refreshTarget();
}

void VMDirectGiftCoverView::scrollViewDidEndDecelerating(ui::UIScrollView& scrollView)
{
    // An offset of 750 on a 375-point panel gives page 2. The width check avoids a division by
    // zero.
    if (_control && bounds().width() > 0)
        _control->setCurrentPage(int(scrollView.contentOffset().x / bounds().width()));
}

// Checks in order that there is a selection and a controller, enough balance, a chosen recipient,
// and that the recipient is still in the room. The first failed check ends the attempt; from the
// balance check on, the user is told why.
void VMDirectGiftCoverView::doSendGift()
{
    if (!m_selected || !m_controller)
        return;
    // The user's own 64-bit balance, not the balance line's text: that line is
    // only redrawn when the room says the balance changed, so it may lag (or
    // read a number too large for an int).
    const auto me = model::loggedInUser();
    const int64_t balance = me ? me->userBalance() : 0;
    // Compares the total for the chosen count, not the price of one. A price of 10 with a count of
    // 66 needs 660, so 500 is refused, while a balance of exactly 660 passes. Without a login the
    // balance counts as 0.
    if (m_selected->price * double(m_selected->sendCount) > double(balance)) {
        m_controller->zovuNoHaveMoneyAler();
        return;
    }
    const auto target = giftTarget();
    if (!target || target->ID == 0) {
        m_controller->zovuToast(VMTempData::instance().iRoomType ? "礼物发送失败" : "请选择送礼人");
        return;
    }
    const auto room = model::currentRoom();
    if (!room || !room->isExistUser(target->ID)) {
        m_controller->zovuToast("用户已离开");
        return;
    }
    m_controller->sendGift(m_selected);
    // Remembers what was sent apart from m_selected, which a later tap in the grid may change.
    _outCurrentGiftItem = m_selected;
}

void VMDirectGiftCoverView::doRecharge()
{
    if (!m_controller)
        return;
    m_controller->setIsPush(true);
    VMDirectRechargeOpener::Request request;
    request.navigationController = m_controller->navigationController();
    const auto room = model::currentRoom();
    // Without a current room the request carries 0 as its hall.
    request.hall_id = room ? room->ID : 0;
    request.isPush = true;
    VMDirectRechargeOpener::open(request);
}

// The label's text is the counter itself: each tick reads the number, and 3 becomes 2. The tick
// that reads 0 brings the send button back. An empty label, or a panel without one, is left alone.
void VMDirectGiftCoverView::makeTime()
{
    if (!_countDownLabel || _countDownLabel->text().empty())
        return;
    const int n = std::atoi(_countDownLabel->text().c_str());
    if (n == 0)
        resumeSubmitBtn();
    _countDownLabel->setText(std::to_string(n - 1));
}

// The two buttons share one place, so hiding the combo goes together with showing the send button.
void VMDirectGiftCoverView::resumeSubmitBtn()
{
    if (_countdownBtn)
        _countdownBtn->setHidden(true);
    if (_submitBtn)
        _submitBtn->setHidden(false);
}
