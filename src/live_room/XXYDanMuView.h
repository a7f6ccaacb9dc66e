// The danmaku lane over the room's picture: it queues danmaku lines and
// releases one every 4/3 s while fewer than six bubbles fly, each on a random
// row at least 30 points from the previous one, across the lane at constant
// speed. The first line starts the lane; the last landing stops it. Main
// thread only; the release timer runs on the main loop.
#pragma once

#include "live_room/LiveRoomPanels.h"
#include "platform/CallbackScope.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>
#include <set>

namespace ui {
class UIViewController;
}
class VMMessageItem;

class XXYDanMuView : public ui::UIView, public VMDirectDanMuLane {
public:
    static constexpr int kMaxFlying = 6;
    static constexpr double kRowGap = 30;

    explicit XXYDanMuView(ui::Rect frame);
    ~XXYDanMuView() override;
    std::string className() const override { return "XXYDanMuView"; }

    // Queues a line; one without visible text is dropped.
    void addNewItemStack(const std::shared_ptr<VMMessageItem>& message);
    // The room's kind-16 lines; one that is no chat line is dropped.
    void addNewItemStack(const std::shared_ptr<VMBaseMessageItem>& item) override;
    // A repeating release timer of that interval, fired at once.
    void fireAnimationTimerWithTime(double seconds);
    void animationKickStartTimerTick();
    // Drops the queue, stops the timer and hides the lane.
    void stopDanMu();

    std::shared_ptr<ui::UIViewController> parentController() const { return m_parentController.lock(); }
    void setParentController(std::weak_ptr<ui::UIViewController> c) { m_parentController = std::move(c); }

    int32_t animationDirection = 0; // 0 right to left, else left to right
    double animationTime = 4.0;
    double itemAppearTime = 3.0;

    size_t queued() const { return m_indexStack.size(); }
    int64_t currentCount() const { return m_currentCount; }
    bool isRunning() const { return m_timer != 0; }
    double lastPosY() const { return m_lastPosY; }
    const std::shared_ptr<ui::UIView>& danMuSubview() const { return m_danMuSubview; }

private:
    double drawRow();

    std::set<std::shared_ptr<VMMessageItem>> m_indexStack;
    platform::MainLoop::Handle m_timer = 0;
    std::shared_ptr<ui::UIView> m_danMuSubview;
    double m_lastPosY = -1;
    int64_t m_currentCount = 0;
    std::weak_ptr<ui::UIViewController> m_parentController;

    // Last: the lane's timer and its bubbles' ends reach it only while it lives.
    platform::CallbackScope m_scope;
};
