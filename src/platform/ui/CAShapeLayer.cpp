/*
 * Paints a path with cairo, first its fill and then the stroked part between two fractions of it.
 * Setters store a cleaned value and mark the view for redrawing. modelValue offers the stored
 * numbers by key path, while drawRect takes the stroke fractions from presentationValue, so a
 * running animation shows without altering the stored ones.
 */
#include "platform/ui/CAShapeLayer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

namespace {
// NaN and infinities become 0, since clamp would let a NaN through.
double unit(double f) { return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0; }
} // namespace

void CAShapeLayer::setPath(UIBezierPath path)
{
    m_path = std::move(path);
    setNeedsDisplay();
}

void CAShapeLayer::setFillColor(std::optional<Color> c)
{
    m_fill = c;
    setNeedsDisplay();
}

void CAShapeLayer::setStrokeColor(std::optional<Color> c)
{
    m_stroke = c;
    setNeedsDisplay();
}

void CAShapeLayer::setLineWidth(double w)
{
    // An infinite or NaN width also becomes 0, which drawRect treats as no stroke.
    m_lineWidth = std::isfinite(w) ? std::max(0.0, w) : 0;
    setNeedsDisplay();
}

void CAShapeLayer::setStrokeStart(double f)
{
    m_strokeStart = unit(f);
    setNeedsDisplay();
}

void CAShapeLayer::setStrokeEnd(double f)
{
    m_strokeEnd = unit(f);
    setNeedsDisplay();
}

std::optional<AnimationValue> CAShapeLayer::modelValue(const std::string& keyPath) const
{
    if (keyPath == "strokeEnd")
        return AnimationValue(m_strokeEnd);
    if (keyPath == "strokeStart")
        return AnimationValue(m_strokeStart);
    if (keyPath == "lineWidth")
        return AnimationValue(m_lineWidth);
    // Key paths that are not the shape's own are left to the base view.
    return UIView::modelValue(keyPath);
}

void CAShapeLayer::drawRect(cairo_t* cr, Rect)
{
    if (m_path.isEmpty())
        return;
    cairo_save(cr);
    if (m_fill && m_fill->alpha > 0) {
        // cairo_save does not cover the current path, so one left by the caller would be filled
        // too.
        cairo_new_path(cr);
        m_path.appendTo(cr);
        cairo_set_source_rgba(cr, m_fill->red, m_fill->green, m_fill->blue, m_fill->alpha);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    }
    // Clamped again because a timing curve may overshoot: an animated 1.2 is drawn as 1.
    const double start = unit(presentationValue("strokeStart")->number());
    const double end = unit(presentationValue("strokeEnd")->number());
    // A start at or past the end draws no stroke; it does not wrap round the path.
    if (m_stroke && m_stroke->alpha > 0 && m_lineWidth > 0 && end > start) {
        cairo_new_path(cr);
        m_path.appendTo(cr, start, end);
        cairo_set_source_rgba(cr, m_stroke->red, m_stroke->green, m_stroke->blue, m_stroke->alpha);
        cairo_set_line_width(cr, m_lineWidth);
        cairo_set_line_cap(cr, m_cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                               : m_cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                          : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, m_join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                : m_join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                            : CAIRO_LINE_JOIN_MITER);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void CAShapeLayer::describe(std::string& out) const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, " strokeEnd=%.3g", presentationValue("strokeEnd")->number());
    out += buf;
}

} // namespace ui
