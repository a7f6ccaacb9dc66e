// The room's like animation: each like sends small like pictures up from the
// lower right of the picture along a wavering path; they grow, fade and go.
// The pictures fly in a base view this object adds to the container it is
// given. Main thread only; launches run on the main loop's delayed calls.
#pragma once

#include "live_room/LiveRoomPanels.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UIImageView.h"

#include <cstdint>
#include <memory>

class AdmireAnimationView : public ui::UIImageView, public VMDirectLikeAnimation {
public:
    // Adds the base view to superView, which the room holds (kept weakly: the
    // room also adds this view to it).
    explicit AdmireAnimationView(const std::shared_ptr<ui::UIView>& superView);
    ~AdmireAnimationView() override;
    std::string className() const override { return "AdmireAnimationView"; }

    // Launches number pictures, level per second. A number of 0 or less stops
    // and cancels the pending launches; a level of 0 or less launches nothing.
    void startWithLevel(int32_t level, int32_t number) override;
    // One launch, and the next one scheduled.
    void zovuAdmireImage();
    // One of the five like pictures, drawn at random.
    static ui::UIImagePtr likeImage();

    const std::shared_ptr<ui::UIView>& baseView() const { return m_baseView; }

private:
    void cancelLaunches();

    std::weak_ptr<ui::UIView> m_superView;
    std::shared_ptr<ui::UIView> m_baseView;
    int32_t m_animatiomNum = 0;
    float m_nlevel = 0;

    // Last: the next heart is launched only while the view lives.
    platform::CallbackScope m_scope;
};
