/*
 * Queues danmaku messages and flies them as bubbles, with one timer and one count deciding when
 * the next may start. addNewItemStack fills the queue and starts the timer if none runs; each tick
 * takes at most one message, finds its sender, builds and measures the bubble and animates it.
 * m_currentCount goes up at the start of a flight and down at its landing, and the landing that
 * brings it to 0 calls stopDanMu.
 */
#include "live_room/XXYDanMuView.h"

#include "foundation/VMWebClientManager.h"
#include "foundation/WQSize.h"
#include "live_room/LiveRoomRandom.h"
#include "live_room/XXYDanMuItemView.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMessageItem.h"
#include "model/VMUserItem.h"
#include "platform/Log.h"
#include "platform/ui/UIFontExtention.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// Never returns null, which the bubble relies on. The lock covers just the anchor and is released
// before userItemWithId is called.
std::shared_ptr<VMUserItem> senderOf(const VMMessageItem& message)
{
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    if (me && me->ID == message.fromID)
        return me;
    if (auto room = me ? me->currentRoomItem() : nullptr) {
        {
            std::scoped_lock hold(room->userListLock);
            if (room->anchorUserItem && room->anchorUserItem->ID == message.fromID)
                return room->anchorUserItem;
        }
        if (auto user = room->userItemWithId(message.fromID))
            return user;
    }
    // Someone the room does not list: his id stands for his name.
    auto stranger = std::make_shared<VMUserItem>();
    stranger->ID = message.fromID;
    return stranger;
}

std::string withoutControl(std::string text)
{
    // Works on a copy, so the message keeps its marks. The byte 2 is never part of a longer UTF-8
    // character, so none is cut apart.
    text.erase(std::remove(text.begin(), text.end(), '\x02'), text.end());
    return text;
}

} // namespace

XXYDanMuView::XXYDanMuView(ui::Rect frame)
    : ui::UIView(frame)
{
    m_danMuSubview = ui::make<ui::UIView>(bounds());
    m_danMuSubview->setUserInteractionEnabled(true);
    addSubview(m_danMuSubview);
}

XXYDanMuView::~XXYDanMuView()
{
    if (m_timer)
        platform::MainLoop::main().cancel(m_timer);
}

void XXYDanMuView::addNewItemStack(const std::shared_ptr<VMBaseMessageItem>& item)
{
    addNewItemStack(std::dynamic_pointer_cast<VMMessageItem>(item));
}

void XXYDanMuView::addNewItemStack(const std::shared_ptr<VMMessageItem>& message)
{
    if (!message)
        return;
    if (withoutControl(message->content).empty()) {
        VLOG_INFO("%s [Line %d] 忽略没内容串", __func__, __LINE__);
        return;
    }
    // Inserted before the timer starts, because starting it ticks at once and that tick needs the
    // line. The set orders by pointer, not by arrival, and holds the same message object once.
    m_indexStack.insert(message);
    if (!m_timer) {
        setHidden(false);
        fireAnimationTimerWithTime(animationTime / itemAppearTime);
    }
}

void XXYDanMuView::fireAnimationTimerWithTime(double seconds)
{
    auto& loop = platform::MainLoop::main();
    if (m_timer)
        loop.cancel(m_timer);
    // 4.0 / 3.0 s becomes 1333 ms; a zero or negative interval is raised to 1 ms.
    m_timer = loop.addTimer(std::chrono::milliseconds(std::max<int64_t>(1, std::llround(seconds * 1000))),
                            m_scope.bind([this] { animationKickStartTimerTick(); }));
    animationKickStartTimerTick();
}

double XXYDanMuView::drawRow()
{
    const int32_t rows = int32_t(bounds().height() - XXYDanMuItemView::kHeight);
    // A distance of exactly 30 passes: after row 60, rows 31 to 89 are refused. The initial -1
    // likewise refuses rows 0 to 28 for the first bubble.
    auto admissible = [this](double y) { return !(y > m_lastPosY - kRowGap && y < m_lastPosY + kRowGap); };
    auto draw = [rows] {
        // A lane 200 high has 150 rows, 0 to 149, so the bubble's 50 fit below each. abs follows
        // the remainder, which keeps a negative draw in range.
        return rows > 0 ? double(std::abs(int32_t(LiveRoomRandom::next()) % rows)) : 0.0;
    };
    double row = draw();
    // A lane too low to leave the band around the last row keeps the first
    // draw rather than drawing for ever.
    bool any = false;
    for (int32_t y = 0; y < std::max(rows, 1) && !any; ++y)
        any = admissible(y);
    while (any && !admissible(row))
        row = draw();
    m_lastPosY = row;
    return row;
}

void XXYDanMuView::animationKickStartTimerTick()
{
    if (m_indexStack.empty())
        return;
    // The line stays queued and is tried again at the next tick.
    if (m_currentCount >= kMaxFlying) {
        VLOG_INFO("%s [Line %d] 流量控制", __func__, __LINE__);
        return;
    }
    // The copy keeps the message alive once the set has let go of it.
    auto message = *m_indexStack.begin();
    m_indexStack.erase(m_indexStack.begin());
    auto sender = senderOf(*message);
    auto bubble = ui::make<XXYDanMuItemView>(ui::Rect());
    bubble->setParentController(m_parentController);
    bubble->setOpaque(false);
    bubble->updateMessageItem(message, sender);

    const double textWidth =
        WQSize::sizeWithFontByHeight(withoutControl(message->content), Extention::pingfangRFontWithSize(14), 15).width;
    const double nameWidth =
        WQSize::sizeWithFontByHeight(message->fromName, Extention::pingfangMFontWithSize(13), 13).width;
    const double m = std::trunc(std::max(textWidth, nameWidth));
    const double laneWidth = bounds().width();
    const double startX = animationDirection == 0 ? laneWidth : -textWidth;
    const double y = drawRow();
    // A text of 100 gives 182. Up to 47 the width is 130, and 48 gives 48 + 82 = 130 as well, so
    // there is no jump.
    const double width = m + 62 > 109 ? m + 82 : 130;
    const ui::Rect frame(startX, y, width, XXYDanMuItemView::kHeight);
    bubble->setFrame(frame);
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    bubble->updateUIWithState(me && me->ID == message->fromID,
                              ui::Rect(5, frame.height() / 2, frame.width(), frame.height() / 2));
    m_danMuSubview->addSubview(bubble);
    ++m_currentCount;

    // Time grows with the distance: a lane of 375 and a bubble of 130 give (5.05 + 2) * 1.5 =
    // 10.575 s.
    const double seconds = ((laneWidth + width) / 100 + 2) * 1.5;
    const double dx = animationDirection == 0 ? -2 * laneWidth : laneWidth;
    // The bubble leaves its lane whether or not the lane is still there.
    auto landed = m_scope.bind([this] {
        if (--m_currentCount == 0)
            stopDanMu();
    });
    ui::UIView::animate(
        seconds, 0,
        ui::AnimationOptionCurveLinear | ui::AnimationOptionAllowUserInteraction
            | ui::AnimationOptionBeginFromCurrentState,
        [&] { bubble->setTransform(ui::AffineTransform::translation(dx, 0)); },
        [landed, bubble](bool) {
            bubble->removeFromSuperview();
            landed();
        });
}

void XXYDanMuView::stopDanMu()
{
    // Bubbles in flight and m_currentCount are left alone, so each landing still counts itself
    // down.
    m_indexStack.clear();
    if (m_timer)
        platform::MainLoop::main().cancel(m_timer);
    // addNewItemStack takes 0 as the sign that the lane must be shown and started again.
    m_timer = 0;
    setHidden(true);
}
