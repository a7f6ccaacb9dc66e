/*
 * The slider maps a value in a range to a thumb position and back. thumbRect and valueAt are
 * inverses, and both drawing and dragging depend on that. A touch on the thumb starts a drag,
 * follow turns its moves into values, and every change of value passes through setValue, which
 * clamps it. Only touches send value-changed actions; setting values in code just redraws.
 */
#include "platform/ui/UISlider.h"

#include "platform/ui/UIDrawing.h"
#include "platform/ui/UIGestureRecognizer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ui {

void UISlider::setValue(double value, bool)
{
    // NaN and infinities are ignored, since NaN would pass through the clamp and spoil the thumb's
    // position.
    if (!std::isfinite(value))
        return;
    m_value = std::clamp(value, m_min, std::max(m_min, m_max));
    setNeedsDisplay();
}

void UISlider::setMinimumValue(double v)
{
    if (!std::isfinite(v))
        return;
    m_min = v;
    // The other end gives way so that the range stays in order: raising the minimum of 0 to 1 to 5
    // makes both ends 5, and setValue then pulls the value to 5.
    m_max = std::max(m_max, v);
    setValue(m_value);
}

void UISlider::setMaximumValue(double v)
{
    if (!std::isfinite(v))
        return;
    m_max = v;
    m_min = std::min(m_min, v);
    setValue(m_value);
}

Rect UISlider::thumbRect() const
{
    const Rect b = bounds();
    const double span = m_max - m_min;
    // An empty range puts the thumb at the left instead of dividing by zero.
    const double t = span > 0 ? (m_value - m_min) / span : 0;
    const double x = b.x() + t * std::max(0.0, b.width() - kThumbSize);
    return Rect(x, b.midY() - kThumbSize / 2, kThumbSize, kThumbSize);
}

// Takes the x of the thumb's centre, which travels half a thumb inside each end. The track of at
// least 1 avoids a division by zero in a narrow view.
double UISlider::valueAt(double x) const
{
    const Rect b = bounds();
    const double track = std::max(1.0, b.width() - kThumbSize);
    const double t = std::clamp((x - b.x() - kThumbSize / 2) / track, 0.0, 1.0);
    return m_min + t * (m_max - m_min);
}

void UISlider::touchesBegan(Point p)
{
    UIControl::touchesBegan(p);
    // Only a touch on the thumb (with some room around it) drags it.
    const Rect thumb = thumbRect();
    m_dragging = isEnabled() && thumb.insetBy(-10, -10).contains(p);
    // Keeps the thumb from jumping to the finger: gripped at 106 with its centre at 100, it has
    // its centre at 120 when the finger reaches 126.
    m_grabOffset = p.x - thumb.midX();
    m_startValue = m_value;
}

void UISlider::follow(Point p)
{
    const double before = m_value;
    setValue(valueAt(p.x - m_grabOffset));
    // Compared after clamping, so pulling further past an end sends nothing more.
    if (m_continuous && m_value != before)
        sendActionsForControlEvents(ControlEventValueChanged);
}

void UISlider::touchesMoved(Point p)
{
    UIControl::touchesMoved(p);
    if (m_dragging)
        follow(p);
}

void UISlider::touchesEnded(Point p)
{
    if (m_dragging) {
        // The lift's own position counts too. A continuous slider reports it through follow;
        // otherwise one action goes out here, if the value differs from that at the touch's start.
        follow(p);
        m_dragging = false;
        if (!m_continuous && m_value != m_startValue)
            sendActionsForControlEvents(ControlEventValueChanged);
    }
    UIControl::touchesEnded(p);
}

void UISlider::touchesCancelled()
{
    m_dragging = false;
    UIControl::touchesCancelled();
}

bool UISlider::gestureRecognizerShouldBegin(const UIGestureRecognizer& r) const
{
    // Pan recognisers are refused so that a sideways drag stays with the thumb; others get the
    // usual answer.
    return !dynamic_cast<const UIPanGestureRecognizer*>(&r) && UIControl::gestureRecognizerShouldBegin(r);
}

void UISlider::drawRect(cairo_t* cr, Rect)
{
    const Rect b = bounds();
    const Rect thumb = thumbRect();
    const double trackY = b.midY() - 1;
    fillRect(cr, Rect(b.x() + kThumbSize / 2, trackY, std::max(0.0, thumb.midX() - b.x() - kThumbSize / 2), 2),
             m_minTint);
    fillRect(cr, Rect(thumb.midX(), trackY, std::max(0.0, b.maxX() - kThumbSize / 2 - thumb.midX()), 2), m_maxTint);
    // Drawn last to cover the join of the two track parts at its centre. The fill preserves the
    // path so that the stroke can outline the same circle.
    cairo_arc(cr, thumb.midX(), thumb.midY(), kThumbSize / 2 - 0.5, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, m_thumbTint.red, m_thumbTint.green, m_thumbTint.blue, m_thumbTint.alpha);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.15);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
}

void UISlider::describe(std::string& out) const
{
    char text[32];
    std::snprintf(text, sizeof text, " value=%.3g", m_value);
    out += text;
    UIControl::describe(out);
}

} // namespace ui
