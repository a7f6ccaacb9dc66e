// The bottom sheet that confirms going on a mic ("开始上麦", type 1) or
// leaving it ("确定下麦", type 2) over a dimmed screen. The overlay makes
// one per tap of its mic button, sets onClick and adds it to the application
// window; a confirm calls onClick with YES, and a confirm, the cancel button
// or a tap on the dimmed area dismiss it. Main thread only.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>

class VMApplyMicReadyView : public ui::UIView {
public:
    static constexpr double kPanelHeight = 120;
    static constexpr double kButtonHeight = 60;
    static constexpr double kSlideSeconds = 0.3;
    static constexpr int32_t kCountdown = 10;

    // Always the main screen's bounds.
    VMApplyMicReadyView();
    std::string className() const override { return "VMApplyMicReadyView"; }

    void zovuWithType(int32_t type);
    const std::shared_ptr<ui::UIView>& centerView();
    void dismiss();
    void doApplyMic();
    void doGiveupMic();
    // One step of the countdown shown on the cancel button (no timer in the room drives it).
    void doCount();

    const std::function<void(bool)>& onClick() const { return _onClick; }
    void setOnClick(std::function<void(bool)> onClick) { _onClick = std::move(onClick); }
    int32_t iCtrlType() const { return _iCtrlType; }
    void setICtrlType(int32_t type) { _iCtrlType = type; }
    ui::UIButton* upperButton() const { return _upperBtn.get(); }
    ui::UIButton* cancelBtn() const { return _cancelBtn.get(); }

    void touchesEnded(ui::Point p) override;

private:
    void buildLayout();
    void confirm();

    std::shared_ptr<ui::UIView> _centerView;
    std::shared_ptr<ui::UIButton> _upperBtn;
    std::shared_ptr<ui::UIButton> _cancelBtn;
    platform::MainLoop::Handle _timer = 0;
    int32_t _total = kCountdown;
    int32_t _iCtrlType = 0;
    bool _dismissing = false;
    std::function<void(bool)> _onClick;

    // Last: the sheet's slide-out removes it only while it lives.
    platform::CallbackScope m_scope;
};
