// A layer that draws a path: filled, then stroked between the stroke start
// and end fractions of its length (the ring of a countdown, a progress arc).
// It is a view that takes no touches, laid over its superview's content;
// `strokeEnd` and `strokeStart` animate. Main thread only.
#pragma once

#include "platform/ui/UIBezierPath.h"
#include "platform/ui/UIView.h"

namespace ui {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

class CAShapeLayer : public UIView {
public:
    CAShapeLayer() { setUserInteractionEnabled(false); }
    explicit CAShapeLayer(Rect frame) : UIView(frame) { setUserInteractionEnabled(false); }
    std::string className() const override { return "CAShapeLayer"; }

    const UIBezierPath& path() const { return m_path; }
    void setPath(UIBezierPath path);
    std::optional<Color> fillColor() const { return m_fill; }
    void setFillColor(std::optional<Color> c);
    std::optional<Color> strokeColor() const { return m_stroke; }
    void setStrokeColor(std::optional<Color> c);
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double w);
    LineCap lineCap() const { return m_cap; }
    void setLineCap(LineCap cap) { setDrawn(m_cap, cap); }
    LineJoin lineJoin() const { return m_join; }
    void setLineJoin(LineJoin join) { setDrawn(m_join, join); }
    double strokeStart() const { return m_strokeStart; }
    void setStrokeStart(double f);
    double strokeEnd() const { return m_strokeEnd; }
    void setStrokeEnd(double f);

    std::optional<AnimationValue> modelValue(const std::string& keyPath) const override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    UIBezierPath m_path;
    std::optional<Color> m_fill;
    std::optional<Color> m_stroke;
    double m_lineWidth = 1;
    LineCap m_cap = LineCap::Butt;
    LineJoin m_join = LineJoin::Miter;
    double m_strokeStart = 0;
    double m_strokeEnd = 1;
};

} // namespace ui
