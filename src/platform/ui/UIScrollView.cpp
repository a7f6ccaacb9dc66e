#include "platform/ui/UIScrollView.h"

#include <cmath>

namespace ui {

Point UIScrollView::clamp(Point p) const
{
    const Rect b = bounds();
    double maxX = std::max(-m_inset.left, m_contentSize.width + m_inset.right - b.width());
    double maxY = std::max(-m_inset.top, m_contentSize.height + m_inset.bottom - b.height());
    return Point{std::clamp(p.x, -m_inset.left, maxX), std::clamp(p.y, -m_inset.top, maxY)};
}

void UIScrollView::setContentOffset(Point offset, bool animated)
{
    noteChange();
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
    didScroll();
    if (m_delegate)
        m_delegate->scrollViewDidScroll(*this);
    if (animated && m_delegate)
        m_delegate->scrollViewDidEndScrollingAnimation(*this);
}

void UIScrollView::touchesBegan(Point p)
{
    if (!m_scrollEnabled)
        return;
    // p is in bounds coordinates, which move with the offset: keep it on screen.
    m_touchStart = Point{p.x - contentOffset().x, p.y - contentOffset().y};
    m_offsetStart = contentOffset();
}

void UIScrollView::touchesMoved(Point p)
{
    if (!m_scrollEnabled)
        return;
    Point screen{p.x - contentOffset().x, p.y - contentOffset().y};
    double dx = screen.x - m_touchStart.x, dy = screen.y - m_touchStart.y;
    if (!m_dragging) {
        if (std::hypot(dx, dy) < 10)
            return;
        m_dragging = true;
        if (m_delegate)
            m_delegate->scrollViewWillBeginDragging(*this);
    }
    bool horizontal = m_contentSize.width > bounds().width();
    bool vertical = m_contentSize.height > bounds().height();
    Point next = m_offsetStart;
    if (horizontal)
        next.x -= dx;
    if (vertical)
        next.y -= dy;
    setContentOffset(clamp(next));
}

void UIScrollView::touchesEnded(Point)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    if (m_delegate)
        m_delegate->scrollViewDidEndDragging(*this, m_paging);
    if (m_paging) {
        const Rect b = bounds();
        Point o = contentOffset();
        auto page = [](double offset, double start, double size) {
            if (size <= 0)
                return offset;
            double moved = offset - start;
            double base = std::round(start / size);
            // A drag of a fifth of a page turns it.
            if (moved > size / 5)
                base += 1;
            else if (moved < -size / 5)
                base -= 1;
            return base * size;
        };
        setContentOffset(clamp(Point{page(o.x, m_offsetStart.x, b.width()), page(o.y, m_offsetStart.y, b.height())}));
        if (m_delegate)
            m_delegate->scrollViewDidEndDecelerating(*this);
    }
}

void UIScrollView::touchesCancelled() { m_dragging = false; }

void UIScrollView::describe(std::string& out) const
{
    Point o = contentOffset();
    if (o.x != 0 || o.y != 0)
        out += " offset=(" + std::to_string(std::lround(o.x)) + "," + std::to_string(std::lround(o.y)) + ")";
}

} // namespace ui
