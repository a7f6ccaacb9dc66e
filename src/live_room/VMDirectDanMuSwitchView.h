// The danmaku switch at the left end of the room's chat bar: a rounded
// 46 x 26 track whose round knob shows "弹". A tap slides the knob over in
// 0.1 s, changes the state at once and the colours when the slide ends, and
// tells the change block the new state; the overlay keeps the state that
// decides how a line is sent and restores it with openWithoutAnimation into
// each new switch. Main thread only.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VMDirectDanMuSwitchView : public ui::UIView {
public:
    static constexpr double kWidth = 46;
    static constexpr double kHeight = 26;
    static constexpr double kKnob = 21.5;
    static constexpr double kSlideSeconds = 0.1;
    // The new state, and a text no caller may rely on (always empty here).
    using ChangeBlock = std::function<void(bool isDanMu, const std::optional<std::string>& text)>;

    // Only the frame's origin is used: the switch is always 46 x 26.
    explicit VMDirectDanMuSwitchView(ui::Rect frame);
    std::string className() const override { return "VMDirectDanMuSwitchView"; }
    void setFrame(ui::Rect frame) override;

    void doClickCallBack(ChangeBlock callback) { _myCallBack = std::move(callback); }
    // The tap: off turns on and reports YES, on turns off and reports NO.
    void doClick();
    void open();
    void close();
    // Sets the look and the state at once, without reporting.
    void openWithoutAnimation(bool open);
    bool isDanMu() const { return _isDanMu; }

    ui::UIView* sliderView() const { return _sliderView.get(); }
    ui::UILabel* label() const { return _label.get(); }

    void describe(std::string& out) const override;

private:
    void buildLayout();
    enum class Look { On, OffAnimated, OffStill };
    void applyLook(Look look);
    void moveKnob(double x);

    std::shared_ptr<ui::UIView> _sliderView;
    std::shared_ptr<ui::UILabel> _label;
    bool _isDanMu = false;
    ChangeBlock _myCallBack;

    // Last: the knob's slide ends reach the switch only while it lives.
    platform::CallbackScope m_scope;
};
