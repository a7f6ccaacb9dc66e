// An on/off switch of the platform's size (51 x 31): a rounded track, filled
// with the on tint while on, and a round knob. A tap flips it and sends the
// value-changed actions; setOn in code sends none. Main thread only.
#pragma once

#include "platform/ui/UIControl.h"

namespace ui {

class UISwitch : public UIControl {
public:
    static constexpr double kWidth = 51;
    static constexpr double kHeight = 31;

    UISwitch() : UIControl(Rect(0, 0, kWidth, kHeight)) {}
    // The switch keeps its own size; the frame gives its place.
    explicit UISwitch(Rect frame) : UIControl(Rect(frame.x(), frame.y(), kWidth, kHeight)) {}
    std::string className() const override { return "UISwitch"; }

    bool isOn() const { return m_on; }
    void setOn(bool on, bool animated = false);
    Color onTintColor() const { return m_onTint; }
    void setOnTintColor(Color c) { m_onTint = c; setNeedsDisplay(); }

    Size sizeThatFits(Size) const override { return Size{kWidth, kHeight}; }
    void touchesEnded(Point p) override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    bool m_on = false;
    Color m_onTint = rgb(76, 217, 100);
};

} // namespace ui
