// A blur over whatever lies behind the view: at drawing time the pixels
// already drawn under it are box-blurred and tinted, lighter or darker as
// the blur style says. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

namespace ui {

// The platform's blur styles, by their numbers.
enum class BlurEffectStyle { ExtraLight = 0, Light = 1, Dark = 2 };

class UIVisualEffectView : public UIView {
public:
    UIVisualEffectView() = default;
    explicit UIVisualEffectView(Rect frame) : UIView(frame) {}
    UIVisualEffectView(BlurEffectStyle style, Rect frame) : UIView(frame) { setBlurStyle(style); }
    std::string className() const override { return "UIVisualEffectView"; }

    double blurRadius() const { return m_radius; }
    void setBlurRadius(double r) { m_radius = std::max(0.0, r); }
    Color tintColor() const { return m_tint; }
    void setTintColor(Color c) { m_tint = c; }
    // Sets the radius and tint of the style.
    void setBlurStyle(BlurEffectStyle style);

    void drawRect(cairo_t* cr, Rect rect) override;

private:
    double m_radius = 10;
    Color m_tint{1, 1, 1, 0.3};
};

} // namespace ui
