// The overlay's two banner lanes above the chat list: level-ups and small
// awards one every 2.0 s in the level-up lane, big awards (multiple 500 and
// more) one every 1.0 s in front of each other. A big award lies over the
// gift banners' lanes, and with the chat input open under the risen chat
// lines, so it has them only while no gift banner shows and the input is
// closed: one that comes meanwhile waits, and one on screen is put away and
// comes back, for what is left of its time, once they have gone.
#include "live_room/VMDirectCoverView.h"

#include "live_room/VMDirectGiftView.h"
#include "live_room/XXWinningView.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMGiftMessagetItem.h"
#include "platform/ui/CATransition.h"

namespace {

// Time between two steps of the level-up lane. Two entries queued together at 0 s show at 0 s and
// 2.0 s, and the step at 4.0 s finds the list empty and closes the lane.
constexpr std::chrono::milliseconds kLevelupStep{2000};
constexpr std::chrono::milliseconds kBigAwardStep{1000};
constexpr std::chrono::milliseconds kBigAwardFront{200};
constexpr const char* kLevelupKey = "zovuLevelupView";
constexpr const char* kBigAwardKey = "zovuBigAwardView";

// Both lanes build their banners from XXWinningView, so the type alone can't tell them apart. The
// level-up lane tags its one banner "winning" and zovuBigAwardView() leaves its banners without
// that tag. Tagging a big award the same way would take it out of the hiding logic and let the
// level-up lane reuse it.
bool isBigAward(const ui::UIView& view)
{
    return dynamic_cast<const XXWinningView*>(&view) && view.tag() != ui::stringTag("winning");
}

} // namespace

// Looks at direct subviews only. A gift banner that is hidden, or faded to almost nothing, no
// longer holds the lanes even if it has not been removed yet.
bool VMDirectCoverView::giftBannerShown() const
{
    const auto& parts = subviews();
    return std::any_of(parts.begin(), parts.end(), [](const auto& view) {
        return dynamic_cast<const VMDirectGiftView*>(view.get()) && !view->isHidden() && view->alpha() > 0.01;
    });
}

bool VMDirectCoverView::bigAwardMustWait() const
{
    return giftBannerShown() || (_textField && _textField->isFirstResponder());
}

// Hides or reveals the big awards on screen in one pass, all by the same reading of the lanes.
// True means at least one banner is now put away and somebody has to call again later to bring it
// back. With no big award on screen it returns false even while the lanes are taken.
bool VMDirectCoverView::showBigAwardsIfLanesFree()
{
    const bool wait = bigAwardMustWait();
    bool any = false;
    for (const auto& view : subviews())
        if (isBigAward(*view)) {
            view->setHidden(wait);
            any = true;
        }
    return wait && any;
}

void VMDirectCoverView::holdBigAwards()
{
    // The step is posted only when the lane is at rest. While _bigAwardZovuIsEnd is false a step
    // is already pending, and a second chain would make the lane run at double pace. Clearing the
    // flag also makes an award that arrives meanwhile join the queue instead of starting its own
    // chain.
    if (showBigAwardsIfLanesFree() && _bigAwardZovuIsEnd) {
        // The lane's step brings them back once the banners have gone.
        _bigAwardZovuIsEnd = false;
        platform::MainLoop::main().postDelayed(kBigAwardStep, m_scope.bind([this] { zovuBigAwardView(); }), this,
                                               kBigAwardKey);
    }
}

void VMDirectCoverView::pushAnimationWithView(ui::UIView* view, int direction, double duration)
{
    if (!view)
        return;
    auto push = ui::CATransition::animation();
    push->setType(ui::CATransition::Type::Push);
    push->setDuration(duration);
    push->setFillMode(ui::FillMode::Forwards);
    switch (direction) {
    case 0: push->setSubtype(ui::CATransition::Subtype::FromTop); break;
    case 1: push->setSubtype(ui::CATransition::Subtype::FromLeft); break;
    case 2: push->setSubtype(ui::CATransition::Subtype::FromBottom); break;
    case 3: push->setSubtype(ui::CATransition::Subtype::FromRight); break;
    default: push->setSubtype(ui::CATransition::Subtype::None); break;
    }
    view->addAnimation(push, "pushAnimation");
}

// With m_lanes set the message is handed on and nothing is queued here. Otherwise it joins the end
// of the list. An idle lane is started at once, a running one picks the entry up in a later step.
void VMDirectCoverView::updateLevelupMessage(const Message& item)
{
    if (!item)
        return;
    if (m_lanes) {
        m_lanes->updateLevelupMessage(item);
        return;
    }
    _levelupList.push_back(LaneEntry{item, {}, nullptr});
    if (_levelupZovuIsEnd)
        zovuLevelupView();
}

void VMDirectCoverView::updateWinningupWithData(const nlohmann::json& award)
{
    if (!award.is_object())
        return;
    if (m_lanes) {
        m_lanes->updateWinningupWithData(award);
        return;
    }
    // A multiple equal to kBigMultiple already counts as big. With the limit at 500, 499 queues in
    // the level-up lane and 500 goes to the big awards.
    if (XXWinningView::multipleOf(award) < XXWinningView::kBigMultiple) {
        // A LaneEntry carries one of three things: a level-up item, award JSON or an award item.
        // zovuLevelupView() picks the layout by which pointer is set, and takes the JSON when both
        // are null.
        _levelupList.push_back(LaneEntry{nullptr, award, nullptr});
        if (_levelupZovuIsEnd)
            zovuLevelupView();
        return;
    }
    _bigAwardList.push_back(award);
    if (_bigAwardZovuIsEnd)
        zovuBigAwardView();
}

void VMDirectCoverView::updateWinningupWithMessageData(const std::shared_ptr<VMGiftMessagetItem>& item)
{
    if (!item)
        return;
    _levelupList.push_back(LaneEntry{nullptr, {}, item});
    if (_levelupZovuIsEnd)
        zovuLevelupView();
}

// One step of the level-up lane: show the front entry, drop it, post the next step. Level-ups and
// small awards share the list, so they come out strictly in order of arrival. The step that finds
// the list empty hides both views and posts nothing, which leaves the lane idle until an update
// method calls in again.
void VMDirectCoverView::zovuLevelupView()
{
    // Null until the first small award has been shown. From then on the same banner is found by
    // its tag and refilled.
    auto* banner = dynamic_cast<XXWinningView*>(viewWithTag(ui::stringTag("winning")));
    if (_levelupList.empty()) {
        _levelupZovuIsEnd = true;
        if (const auto last = _lastView.lock())
            pushAnimationWithView(last.get(), 0, 0.3);
        _levelupZovuView->setHidden(true);
        if (banner)
            banner->setHidden(true);
        return;
    }
    _levelupZovuIsEnd = false;
    const LaneEntry head = _levelupList.front();
    // The lane follows the chat list, and stays below the held top bar while
    // the chat input is open.
    const ui::Rect list = _tableBgView->frame().offsetBy(0, laneHold());
    if (!head.item) {
        _levelupZovuView->setHidden(true);
        if (banner) {
            if (head.awardItem)
                banner->updateWithItemData(head.awardItem);
            else
                banner->updateWithData(head.award);
            banner->setHidden(false);
        } else {
            // Sits above the top of the chat list: with the list at y 300, an award item lands at
            // 270 and award JSON at 260.
            const double y = list.y() - (head.awardItem ? 30 : 40);
            auto made = ui::make<XXWinningView>(ui::Rect(list.x(), y, 185, 20), head.award);
            made->setTag(ui::stringTag("winning"));
            if (head.awardItem)
                made->buildLayoutWithItemData(head.awardItem);
            else
                made->buildLayoutWithData(head.award);
            addSubview(made);
            banner = made.get();
        }
        // The view of the previous step gets its push before _lastView is pointed at the new one.
        // The pointer is weak, so a view that has gone is just skipped.
        if (const auto last = _lastView.lock())
            pushAnimationWithView(last.get(), 0, 0.3);
        _lastView = banner->shared_from_this();
    } else {
        if (banner)
            banner->setHidden(true);
        auto* view = _levelupZovuView.get();
        view->setHidden(false);
        pushAnimationWithView(view, 1, 0.3);
        if (const auto last = _lastView.lock())
            pushAnimationWithView(last.get(), 0, 0.3);
        // The text is set and measured first, because the banner's size comes from it. A text of
        // 120 by 15 gives 130 by 20, and no text gives 10 by 5.
        const auto text = XXlevelupMessageView::updateWithMessageItem(head.item);
        if (auto* label = view->label())
            label->setTextContainer(text);
        const double w = text ? text->textWidth() + 10 : 10;
        const double h = text ? text->textHeight() + 5 : 5;
        // Placed at full size first, so that the background, the layout and the mask are fitted to
        // the final bounds. Only then is it moved out to x = -w and slid in. A banner 130 wide
        // starts at -130 and ends at 0.
        view->setFrame(ui::Rect(0, list.y() - 30, w, h));
        view->imageView()->setFrame(view->bounds());
        view->imageView()->setImage(
            ui::UIImage::imageNamed(head.item->levelType == 1 ? "user_levelup_bg" : "anchor_levelup_bg"));
        view->setNeedsLayout();
        view->layoutIfNeeded();
        if (const auto& mask = view->maskView())
            mask->setFrame(view->bounds());
        view->setFrame(ui::Rect(-w, list.y() - 30, w, h));
        ui::UIView::animate(0.2, 0.3, [view, w, h, y = list.y() - 30] { view->setFrame(ui::Rect(0, y, w, h)); });
        _lastView = _levelupZovuView;
    }
    _levelupList.erase(_levelupList.begin());
    platform::MainLoop::main().postDelayed(kLevelupStep, m_scope.bind([this] { zovuLevelupView(); }), this, kLevelupKey);
}

// One step of the big award lane. It first hides or reveals what is on screen, then ends the lane,
// waits another step or shows one award. The lane ends only when the queue is empty and no banner
// is put away, as a hidden one relies on this step to come back.
void VMDirectCoverView::zovuBigAwardView()
{
    const bool awardsWaiting = showBigAwardsIfLanesFree();
    auto& loop = platform::MainLoop::main();
    if (_bigAwardList.empty() && !awardsWaiting) {
        _bigAwardZovuIsEnd = true;
        return;
    }
    _bigAwardZovuIsEnd = false;
    // An empty queue gets here when banners are still put away; a filled one when the lanes are
    // taken. Either way nothing new is shown and the lanes are looked at again after a step.
    if (_bigAwardList.empty() || bigAwardMustWait()) {
        loop.postDelayed(kBigAwardStep, m_scope.bind([this] { zovuBigAwardView(); }), this, kBigAwardKey);
        return;
    }
    const ui::Rect list = _tableBgView->frame().offsetBy(0, laneHold());
    // A new banner for each award, so several can be on screen together. It is 150 high and starts
    // 160 above the list, which leaves a gap of 10: with the list at 300 it covers 140 to 290.
    auto banner = ui::make<XXWinningView>(ui::Rect(list.x(), list.y() - 160, 202, 150), nlohmann::json());
    banner->buildLayoutWithData(_bigAwardList.front());
    addSubview(banner);
    _bigAwardList.erase(_bigAwardList.begin());
    loop.postDelayed(kBigAwardStep, m_scope.bind([this] { zovuBigAwardView(); }), this, kBigAwardKey);
    // Held weakly, and checked for its superview, because the banner may have left the screen
    // within the 200 ms. Adding it again without the check would bring back a finished one.
    std::weak_ptr<ui::UIView> weak = banner;
    loop.postDelayed(kBigAwardFront, m_scope.bind([this, weak] {
        // Added again, it comes to the front as a new subview does, and
        // under an open gift panel.
        if (const auto view = weak.lock(); view && view->superview() == this)
            addSubview(view);
    }), this, "bringBigAwardToFront");
}

// Empties the queues only. Banners on screen stay, and so do the end flags: a pending step still
// runs, finds its list empty and sets its flag itself. Setting the flags here would let a new
// entry start a second chain beside that step.
void VMDirectCoverView::clearLanes()
{
    _levelupList.clear();
    _bigAwardList.clear();
}
