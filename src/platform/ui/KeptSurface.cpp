/*
 * Keeps cairo surfaces within a shared byte budget, giving up the least recently used first.
 * keep() and touch() move an entry to the back of the order and keep() evicts from the front, so
 * one owner's call can empty another's.
 */
#include "platform/ui/KeptSurface.h"

#include <vector>

namespace ui {

// The offset is in device pixels, whatever the scale: x0 of 100 with x of 30 becomes 70. The
// caller destroys the context.
cairo_t* createAtPixel(cairo_surface_t* picture, const cairo_matrix_t& m, double x, double y)
{
    cairo_t* cr = cairo_create(picture);
    cairo_matrix_t moved = m;
    moved.x0 -= x;
    moved.y0 -= y;
    cairo_set_matrix(cr, &moved);
    return cr;
}

size_t KeptSurfaceList::bytes() const
{
    std::lock_guard guard(m_lock);
    return m_bytes;
}

void KeptSurface::keep(cairo_surface_t* surface, int x, int y, size_t bytes)
{
    release();
    m_surface = surface;
    m_x = x;
    m_y = y;
    m_bytes = bytes;
    m_made = true;
    // Surfaces given up are destroyed outside the lock.
    std::vector<cairo_surface_t*> given;
    {
        std::lock_guard guard(m_list.m_lock);
        m_place = m_list.m_order.insert(m_list.m_order.end(), this);
        m_listed = true;
        m_list.m_bytes += bytes;
        // Stopping at this entry lets a surface larger than the whole budget stay, alone.
        while (m_list.m_bytes > m_list.m_budget && m_list.m_order.front() != this)
            given.push_back(m_list.m_order.front()->unlist());
    }
    for (cairo_surface_t* s : given)
        if (s)
            cairo_surface_destroy(s);
}

void KeptSurface::release()
{
    cairo_surface_t* s = nullptr;
    {
        std::lock_guard guard(m_list.m_lock);
        s = unlist();
    }
    if (s)
        cairo_surface_destroy(s);
}

void KeptSurface::touch()
{
    std::lock_guard guard(m_list.m_lock);
    // Splicing keeps m_place valid.
    if (m_listed)
        m_list.m_order.splice(m_list.m_order.end(), m_list.m_order, m_place);
}

// Called with the list's lock held; the caller destroys the result, which may be null.
cairo_surface_t* KeptSurface::unlist()
{
    if (m_listed) {
        m_list.m_bytes -= m_bytes;
        m_list.m_order.erase(m_place);
        m_listed = false;
    }
    cairo_surface_t* s = m_surface;
    m_surface = nullptr;
    m_bytes = 0;
    m_made = false;
    return s;
}

} // namespace ui
