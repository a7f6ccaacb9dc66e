// A blur over whatever lies behind the view: at drawing time the pixels
// already drawn under it are box-blurred (the radius in points, so a finer
// screen blurs as wide) and tinted, lighter or darker as the blur style
// says. A screen that redraws only what changed tells the view when nothing
// under it did, and the blur made last is put back as it was. Main thread
// only.
#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>
#include <vector>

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
    void setBlurRadius(double r)
    {
        m_radius = std::max(0.0, r);
        setNeedsDisplay();
    }
    Color tintColor() const { return m_tint; }
    void setTintColor(Color c)
    {
        m_tint = c;
        setNeedsDisplay();
    }
    // Sets the radius and tint of the style.
    void setBlurStyle(BlurEffectStyle style);

    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;

    // For the next draw only: what lies under the view is as it was at the
    // last draw, so the blur made then may be used again.
    void reuseBackdrop(bool same) { m_reuse = same; }
    // Blurs computed so far (not those used again).
    size_t blursMade() const { return m_blursMade; }

private:
    struct Made {
        int x = 0, y = 0, width = 0, height = 0, radius = 0;
        std::vector<uint32_t> pixels;
    };
    double m_radius = 10;
    Color m_tint{1, 1, 1, 0.3};
    bool m_reuse = false;
    Made m_made;
    size_t m_blursMade = 0;
};

} // namespace ui
