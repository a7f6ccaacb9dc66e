// A horizontal track with a round thumb for a value between a minimum and a
// maximum. The thumb follows a drag that begins on it and sends the
// value-changed actions as it goes (only when the drag ends, if not
// continuous); the slider keeps its drags from its ancestors' pans. Setting
// the value in code sends nothing. Main thread only.
#pragma once

#include "platform/ui/UIControl.h"

namespace ui {

class UISlider : public UIControl {
public:
    static constexpr double kThumbSize = 28;

    UISlider() : UIControl(Rect(0, 0, 118, 31)) {}
    explicit UISlider(Rect frame) : UIControl(frame) {}
    std::string className() const override { return "UISlider"; }

    double value() const { return m_value; }
    void setValue(double value, bool animated = false);
    double minimumValue() const { return m_min; }
    void setMinimumValue(double v);
    double maximumValue() const { return m_max; }
    void setMaximumValue(double v);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool c) { m_continuous = c; }
    Color minimumTrackTintColor() const { return m_minTint; }
    void setMinimumTrackTintColor(Color c) { m_minTint = c; setNeedsDisplay(); }
    Color maximumTrackTintColor() const { return m_maxTint; }
    void setMaximumTrackTintColor(Color c) { m_maxTint = c; setNeedsDisplay(); }
    Color thumbTintColor() const { return m_thumbTint; }
    void setThumbTintColor(Color c) { m_thumbTint = c; setNeedsDisplay(); }

    // Where the thumb is drawn for the current value.
    Rect thumbRect() const;
    void touchesBegan(Point p) override;
    void touchesMoved(Point p) override;
    void touchesEnded(Point p) override;
    void touchesCancelled() override;
    bool gestureRecognizerShouldBegin(const UIGestureRecognizer& r) const override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    double valueAt(double x) const;
    void follow(Point p);

    double m_value = 0;
    double m_min = 0;
    double m_max = 1;
    bool m_continuous = true;
    bool m_dragging = false;
    double m_grabOffset = 0;
    double m_startValue = 0;
    Color m_minTint = rgb(0, 122, 255);
    Color m_maxTint = rgb(183, 183, 183);
    Color m_thumbTint = whiteColor();
};

} // namespace ui
