/*
 * Shows a grid of anchors and lets the user switch the room screen to another one. A refresh sets
 * the first page and resets the paging state; scrolling past the end asks for the next page of the
 * current anchor's family and appends it. A tap on a head or a cell goes through doChangeWithUser,
 * which asks for the anchor's live info and hands the reply to the room screen. _curUserID decides
 * which head wears the ring, and m_listGeneration ties a page reply to the list it was asked for.
 */
#include "live_room/VMOnMicListView.h"

#include "foundation/WQSize.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/LoggedInUserAndRoom.h"
#include "live_room/UIXInfoButton.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/Utf16.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/WebImage.h"

namespace {

constexpr double kPlateY = 66;
constexpr double kPlateHeight = 14;
const ui::Rect kLiveFlag{39, 47, 25, 17};

using logged_in_user_and_room::roomAnchor;

} // namespace

VMOnMicListView::VMOnMicListView(ui::Rect frame)
    : UserGridView(frame, ui::Size{kItemWidth, kItemHeight}, {kCellIdentifier})
{
    _curUserID = 0;
    _page = 1;
    for (const char* name : {"onmic3", "onmic2", "onmic1"})
        _imageArray.push_back(ui::UIImage::imageNamed(name));
}

void VMOnMicListView::refreshData(std::vector<std::shared_ptr<VMUserItem>> users)
{
    _dataArray.clear();
    for (auto& user : users)
        if (user)
            _dataArray.push_back(std::move(user));
    _page = 1;
    // A page request may still be running for the old list. Clearing the flag lets the new list
    // page at once, and the new generation number makes the old reply drop itself when it comes.
    m_pageInFlight = false;
    m_pagingEnded = false;
    ++m_listGeneration;
    const auto anchor = roomAnchor();
    _curUserID = anchor ? anchor->ID : 0;
    _collectionView->reloadData();
}

// A name that fits is centred on the plate; a longer one runs across it in an endless loop. The
// label must already have its text and font, as both are measured here.
void VMOnMicListView::layoutName(ui::UILabel& label, double plateWidth)
{
    // A frame read under a transform describes the moved label, so the old run is stopped and the
    // transform reset before the frame is used.
    label.removeAllAnimations();
    label.setTransform(ui::AffineTransform::identity());
    const std::string name = label.text();
    if (name.empty())
        return;
    const ui::Rect f = label.frame();
    const double w = WQSize::sizeWithFontByHeight(name, label.font(), f.height()).width;
    if (float(w) > float(plateWidth)) {
        label.setFrame(ui::Rect(0, f.y(), w, f.height()));
        // From just beyond the plate's right edge until it has left on the left.
        label.setTransform(ui::AffineTransform::translation(plateWidth, 0));
        auto* moving = &label;
        // One pass takes a second for each UTF-16 unit of the name, so 12 units take 12 s. On a
        // plate 60 wide, a name 90 wide goes from +60 to -90, a way of 150, and then starts again
        // from the right.
        ui::UIView::animate(double(platform::utf16::length(name)), 0,
                            ui::AnimationOptionCurveLinear | ui::AnimationOptionRepeat,
                            [moving, w] { moving->setTransform(ui::AffineTransform::translation(-w, 0)); });
        return;
    }
    // A name 40 wide on a plate 60 wide starts at 10. A name exactly as wide as the plate starts
    // at 0 and does not move.
    label.setFrame(ui::Rect((plateWidth - w) / 2, f.y(), w, f.height()));
}

void VMOnMicListView::fillCell(ui::UIView& content, const std::shared_ptr<VMUserItem>& user)
{
    // A used cell forgets its earlier anchor entirely.
    for (const auto& old : std::vector(content.subviews()))
        old->removeFromSuperview();

    auto head = ui::make<UIXInfoButton>(ui::Rect(0, 0, kHead, kHead));
    makeRoundHead(*head, kHeadTag, user);
    const auto placeholder = ui::UIImage::imageNamed("Default_Image");
    // Both the download and the tap handler hold the head weakly. The cell may be refilled before
    // the picture comes, and a handler owning its own button would never let it go.
    std::weak_ptr<UIXInfoButton> weakHead = head;
    WebImage::setBackgroundImageWithURL(head, user->smallHeadUrl(), ui::ControlStateNormal, placeholder,
                                        [weakHead, placeholder](ui::UIImagePtr image) {
                                            if (const auto shown = weakHead.lock(); shown && !image)
                                                shown->setBackgroundImage(placeholder, ui::ControlStateNormal);
                                        });
    head->addTarget(this, [this, weakHead](ui::UIControl&) {
        if (const auto button = weakHead.lock())
            doHeadClick(*button);
    }, ui::ControlEventTouchUpInside);
    // The ring fills the head as its subview and takes no touches, so a tap on it still reaches
    // the head. The other heads get a plain grey border instead.
    if (user->ID == _curUserID) {
        auto ring = ui::make<ui::UIView>(head->bounds());
        ring->setTag(kRingTag);
        ring->setBackgroundPattern(ui::UIImage::imageNamed("family_anchor"));
        ring->setUserInteractionEnabled(false);
        head->addSubview(ring);
    } else {
        head->setBorderWidth(2);
        head->setBorderColor(ui::rgb(238, 238, 238));
    }
    content.addSubview(head);

    // The plate is the window for a running name: it clips the label, which spends part of each
    // pass outside it. It takes no touches, so a tap on the name falls through to the cell and
    // arrives as a selection.
    auto plate = ui::make<ui::UIView>(ui::Rect(0, kPlateY, kItemWidth, kPlateHeight));
    plate->setClipsToBounds(true);
    plate->setUserInteractionEnabled(false);
    auto name = ui::make<ui::UILabel>(ui::Rect(0, 0, kItemWidth, kPlateHeight));
    name->setTag(kNameTag);
    name->setFont(Extention::pingfangLFontWithSize(11));
    name->setTextColor(ui::whiteColor());
    name->setShadowColor(ui::blackColor());
    name->setLabelShadowOffset(ui::Size{0.5, 1});
    name->setTextAlignment(platform::TextAlignment::Center);
    name->setText(user->name());
    plate->addSubview(name);
    content.addSubview(plate);
    layoutName(*name, kItemWidth);

    auto flag = ui::make<ui::UIView>(kLiveFlag);
    flag->setTag(kLiveTag);
    flag->setBackgroundColor(ui::rgb(209, 92, 255, 0.9));
    flag->setCornerRadius(8);
    flag->setClipsToBounds(true);
    flag->setUserInteractionEnabled(false);
    // The first picture gives the size for the whole animation. If it could not be loaded the size
    // is zero and the flag shows without bars.
    const ui::Size frameSize = !_imageArray.empty() && _imageArray.front() ? _imageArray.front()->size() : ui::Size{};
    auto bars = ui::make<ui::UIImageView>(
        ui::Rect(5, (kLiveFlag.height() - frameSize.height) / 2, frameSize.width, frameSize.height));
    bars->setAnimationImages(_imageArray);
    // The division is between whole numbers: the three pictures from the constructor give 1, so
    // one round lasts a second. The repeat count of 0 below means without end.
    bars->setAnimationDuration(double(_imageArray.size() / 3));
    bars->setAnimationRepeatCount(0);
    bars->startAnimating();
    flag->addSubview(bars);
    content.addSubview(flag);
}

void VMOnMicListView::didSelectItemAtIndexPath(ui::UICollectionView&, ui::IndexPath path)
{
    if (path.row < _dataArray.size())
        doChangeWithUser(_dataArray[path.row]);
}

void VMOnMicListView::doHeadClick(UIXInfoButton& button)
{
    if (!_parentController || !_parentController->isCanChange())
        return;
    const auto* user = std::any_cast<std::shared_ptr<VMUserItem>>(&button.info());
    doChangeWithUser(user ? *user : nullptr);
}

void VMOnMicListView::doChangeWithUser(const std::shared_ptr<VMUserItem>& user)
{
    // Cell selection comes here without the checks of doHeadClick, so they are made again.
    // Choosing the anchor whose room is already open sends no request.
    if (!user || !_parentController || !_parentController->isCanChange())
        return;
    if (const auto anchor = roomAnchor(); anchor && anchor->ID == user->ID)
        return;
    const int64_t userId = user->ID;
    LiveRoomPanelServices::shared().GetAnchorLiveInfo(userId, m_scope.bind([this, userId](bool success,
                                                                                         const nlohmann::json& reply) {
        // The controller is tested again because it may have been cleared while the request was
        // running.
        if (!_parentController)
            return;
        if (!success) {
            // A failed reply may be the message itself as a string; any other form gets the fixed
            // text.
            _parentController->zovuToast(reply.is_string() ? reply.get<std::string>() : kNotLiveText);
            return;
        }
        // The ring follows the screen: it moves only when the room screen made the switch.
        if (!_parentController->reLoginRoom(reply))
            return;
        _curUserID = userId;
        _collectionView->reloadData();
    }));
}

void VMOnMicListView::scrollViewDidScroll(ui::UIScrollView& scrollView)
{
    // Loading starts when the view's lower edge, less the bottom inset, is more than 10 past the
    // content. With an offset of 300, a height of 200, no inset and content of 480, the reach is
    // 500 against 490, so a page is asked for. This runs at each scroll step and relies on
    // loadNextPage to refuse repeats.
    const float reach = float(scrollView.contentOffset().y + scrollView.bounds().height()
                              - scrollView.contentInset().bottom);
    if (reach > float(scrollView.contentSize().height + 10))
        loadNextPage();
}

void VMOnMicListView::loadNextPage()
{
    if (m_pageInFlight || m_pagingEnded)
        return;
    // Pages belong to the anchor's family, so without an anchor or a family id of at least 1 the
    // list stays at what refreshData gave it.
    const auto anchor = roomAnchor();
    if (!anchor || anchor->familyID < 1)
        return;
    m_pageInFlight = true;
    // refreshData's list counts as page 1, so the first request asks for page 2. The number goes
    // up before the request and is taken back if it fails.
    ++_page;
    const uint64_t generation = m_listGeneration;
    LiveRoomPanelServices::shared().GetAnchorList(
        anchor->familyID, _page,
        m_scope.bind([this, generation](bool success, std::vector<std::shared_ptr<VMUserItem>> list, const std::string&) {
            // This test must come before anything else is touched: after a refresh, the flag and
            // the page number belong to the newer list, and a late reply would spoil its paging.
            if (generation != m_listGeneration)
                return;
            m_pageInFlight = false;
            if (!success) {
                // The same page is asked again at the next scroll past the end.
                --_page;
                return;
            }
            // An empty page marks the end, and no more are asked for until refreshData clears the
            // mark.
            if (list.empty()) {
                m_pagingEnded = true;
                return;
            }
            // The new users go after those already shown and are not checked against them, so an
            // anchor who moved between pages can appear twice.
            for (auto& user : list)
                if (user)
                    _dataArray.push_back(std::move(user));
            _collectionView->reloadData();
        }));
}
