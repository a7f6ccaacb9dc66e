// The room screen's gift banners: a gift line of a sender and gift already
// shown refreshes that banner; otherwise it takes the lowest free of three
// lanes (or the chat list when all three are up). Banners age once a second,
// fade after three ticks without a new gift and are kept for reuse.
#include "live_room/VMDirectCoverView.h"
#include "live_room/VMDirectGiftView.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"

#include <algorithm>

namespace {

int64_t giftIdOf(const VMGiftMessagetItem& line)
{
    return line.giftItem ? line.giftItem->ID : 0;
}

} // namespace

void VMDirectSeedingCtrl::stopGiftTimer()
{
    if (_timer != 0)
        platform::MainLoop::main().cancel(_timer);
    _timer = 0;
}

void VMDirectSeedingCtrl::sendGiftTestWithItem(const std::shared_ptr<VMGiftMessagetItem>& item)
{
    if (!item || !m_coverView)
        return;
    if (!platform::isMainThread()) {
        onMain([item](VMDirectSeedingCtrl& self) { self.sendGiftTestWithItem(item); });
        return;
    }
    if (_timer == 0)
        _timer = platform::MainLoop::main().addTimer(kGiftAgeing, m_scope.bind([this] { makeGiftViewWithTime(); }), true,
                                                     this);

    for (const auto& banner : _giftViewArray) {
        const auto& shown = banner->item();
        if (shown && shown->fromID == item->fromID && giftIdOf(*shown) == giftIdOf(*item)) {
            banner->setItem(item);
            banner->setWight(kGiftLife);
            banner->fire();
            return;
        }
    }
    // A fourth banner is never shown: the line goes to the chat list.
    if (_giftViewArray.size() >= kGiftLanes) {
        m_coverView->updateMessage(item);
        return;
    }

    std::shared_ptr<VMDirectGiftView> banner;
    if (!_giftTrachArray.empty()) {
        banner = _giftTrachArray.front();
        _giftTrachArray.erase(_giftTrachArray.begin());
        banner->setAlpha(1);
        if (_giftTrachArray.size() > 2)
            _giftTrachArray.erase(_giftTrachArray.begin());
    } else {
        banner = ui::make<VMDirectGiftView>(ui::Rect(0, 0, 0, 0));
        banner->setOpaque(false);
    }
    banner->setItem(item);
    banner->setWight(kGiftLife);
    if (banner->superview() != m_coverView.get())
        m_coverView->addSubview(banner);

    int32_t lane = 0;
    for (int32_t candidate = 0; candidate < int32_t(kGiftLanes); ++candidate) {
        const bool taken = std::any_of(_giftViewArray.begin(), _giftViewArray.end(),
                                       [candidate](const auto& shown) { return shown->index() == candidate; });
        if (!taken) {
            lane = candidate;
            break;
        }
    }
    banner->setIndex(lane);

    // It starts just off the left edge (minus its weight) and slides in; while
    // the chat input is open it stays below the held top bar.
    const double h = banner->frame().height();
    const double sh = ui::mainScreenBounds().height();
    const double held = m_coverView->laneHold();
    banner->setFrame(
        ui::Rect(-double(banner->wight()), sh - 285 - h - lane * (h + 30) + held, banner->frame().width(), h));
    _giftViewArray.push_back(banner);
    m_coverView->holdBigAwards();
    auto* view = banner.get();
    ui::UIView::animate(0.1, [view] {
        const ui::Rect f = view->frame();
        view->setFrame(ui::Rect(15, f.y(), f.width(), f.height()));
    });
}

void VMDirectSeedingCtrl::makeGiftViewWithTime()
{
    if (!ui::UIView::areAnimationsEnabled()) {
        ui::UIView::setAnimationsEnabled(true);
        for (const auto& banner : _giftViewArray)
            banner->reSize();
    }
    for (const auto& banner : std::vector(_giftViewArray)) {
        banner->setWight(banner->wight() - 1);
        if (banner->wight() < 1)
            dismisGiftView(banner);
    }
}

void VMDirectSeedingCtrl::dismisGiftView(const std::shared_ptr<VMDirectGiftView>& banner)
{
    std::erase(_giftViewArray, banner);
    auto* view = banner.get();
    std::weak_ptr<VMDirectGiftView> weak = banner;
    ui::UIView::animate(0.1, [view] { view->setAlpha(0); }, m_scope.bind([weak, this](bool) {
        const auto gone = weak.lock();
        if (!gone)
            return;
        _giftTrachArray.push_back(gone);
        gone->nilToName();
    }));
}
