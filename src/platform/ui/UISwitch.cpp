/*
 * Draws the switch from m_on alone and flips it when a touch ends near enough; setOn only stores
 * and redraws, so touchesEnded is what sends the actions.
 */
#include "platform/ui/UISwitch.h"

#include "platform/ui/UIDrawing.h"

#include <cairo.h>

#include <cmath>

namespace ui {

void UISwitch::setOn(bool on, bool)
{
    m_on = on;
    setNeedsDisplay();
}

void UISwitch::touchesEnded(Point p)
{
    // Negative insets widen the target by 70 points on every side, so a finger that slid off
    // slightly still counts.
    const bool tapped = isEnabled() && bounds().insetBy(-70, -70).contains(p);
    UIControl::touchesEnded(p);
    if (!tapped)
        return;
    setOn(!m_on, true);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void UISwitch::drawRect(cairo_t* cr, Rect)
{
    const Rect b = bounds();
    const double radius = b.height() / 2;
    roundedRectPath(cr, b.insetBy(0.5, 0.5), radius - 0.5);
    const Color track = m_on ? m_onTint : rgb(229, 229, 234);
    cairo_set_source_rgba(cr, track.red, track.green, track.blue, track.alpha);
    cairo_fill(cr);
    // At 51 x 31 the radius is 15.5 and the knob 13.5, centred at x 35.5 when on and 15.5 when
    // off.
    const double knob = radius - 2;
    const double cx = m_on ? b.maxX() - radius : b.x() + radius;
    cairo_arc(cr, cx, b.midY(), knob, 0, 2 * M_PI);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill_preserve(cr);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.1);
    cairo_set_line_width(cr, 0.5);
    cairo_stroke(cr);
}

void UISwitch::describe(std::string& out) const
{
    out += m_on ? " on" : " off";
    UIControl::describe(out);
}

} // namespace ui
