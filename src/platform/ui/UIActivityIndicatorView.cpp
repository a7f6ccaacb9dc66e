/*
 * Draws twelve spokes of graded opacity and, while animating, runs a repeating timer that advances
 * m_step and asks for a redraw. m_timer doubles as the animating flag: zero means stopped.
 */
#include "platform/ui/UIActivityIndicatorView.h"

#include <cairo.h>

#include <cmath>

namespace ui {

UIActivityIndicatorView::UIActivityIndicatorView() : UIActivityIndicatorView(Rect(0, 0, 20, 20)) {}

UIActivityIndicatorView::UIActivityIndicatorView(Rect frame) : UIView(frame)
{
    // Hidden until startAnimating shows it.
    setHidden(true);
    setUserInteractionEnabled(false);
}

UIActivityIndicatorView::~UIActivityIndicatorView()
{
    // The timer's callback holds a bare this, so it must not outlive the view.
    if (m_timer)
        platform::MainLoop::main().cancel(m_timer);
}

void UIActivityIndicatorView::startAnimating()
{
    setHidden(false);
    // A second start keeps the running timer; another would overwrite the handle, and the first
    // could no longer be cancelled.
    if (m_timer)
        return;
    // Session-free: a spinner turns whoever is logged in, and the destructor
    // cancels it on the main thread it ticks on.
    m_timer = platform::MainLoop::main().addTimer(std::chrono::milliseconds(83), platform::sessionFree([this] {
        // Twelve ticks of 83 ms take 996 ms, so the count wraps about once a second.
        m_step = (m_step + 1) % 12;
        setNeedsDisplay();
    }), true, this);
}

void UIActivityIndicatorView::stopAnimating()
{
    if (m_timer)
        platform::MainLoop::main().cancel(m_timer);
    // m_step is left as it is, so the next start goes on from the same step.
    m_timer = 0;
    if (m_hidesWhenStopped)
        setHidden(true);
}

void UIActivityIndicatorView::drawRect(cairo_t* cr, Rect)
{
    const Rect b = bounds();
    const double r = std::min(b.width(), b.height()) / 2;
    cairo_save(cr);
    // In a 20 by 20 view r is 10: lines are 2 wide and spokes run from 4.5 to 9 from the centre,
    // and the round cap adds 1, just reaching the edge.
    cairo_set_line_width(cr, std::max(1.0, r / 5));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 12; ++i) {
        double angle = (i - m_step) * M_PI / 6;
        double fade = 0.25 + 0.75 * double((i + 12 - m_step) % 12 == 0 ? 12 : 12 - (i + 12 - m_step) % 12) / 12;
        cairo_set_source_rgba(cr, m_color.red, m_color.green, m_color.blue, m_color.alpha * fade);
        cairo_move_to(cr, b.midX() + std::cos(angle) * r * 0.45, b.midY() + std::sin(angle) * r * 0.45);
        cairo_line_to(cr, b.midX() + std::cos(angle) * r * 0.9, b.midY() + std::sin(angle) * r * 0.9);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

void UIActivityIndicatorView::describe(std::string& out) const
{
    if (isAnimating())
        out += " animating";
}

} // namespace ui
