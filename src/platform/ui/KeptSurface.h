// Pictures drawn once and put back while what they show stays the same (a
// label's text, a picture filtered to a size) are kept as cairo surfaces in
// a list per byte budget, the least recently drawn given up first. Kept and
// drawn on the main thread; a holder may go on another (a video frame its
// player replaced in the slot), so the list is locked.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <list>
#include <mutex>

namespace ui {

class KeptSurface;

// A context on a picture to keep that draws as the device matrix m does,
// moved so that the device pixel (x, y) falls on the picture's origin: put
// back at (x, y), the picture gives the pixels drawing straight gives.
cairo_t* createAtPixel(cairo_surface_t* picture, const cairo_matrix_t& m, double x, double y);

// The surfaces kept under one budget. Lists live as long as the program:
// holders in static storage go at exit, after a list of static storage would
// have gone, so make them with `new` and never delete them.
class KeptSurfaceList {
public:
    explicit KeptSurfaceList(size_t budget) : m_budget(budget) {}
    KeptSurfaceList(const KeptSurfaceList&) = delete;
    KeptSurfaceList& operator=(const KeptSurfaceList&) = delete;

    size_t budget() const { return m_budget; }
    size_t bytes() const;

private:
    friend class KeptSurface;

// A context on a picture to keep that draws as the device matrix m does,
// moved so that the device pixel (x, y) falls on the picture's origin: put
// back at (x, y), the picture gives the pixels drawing straight gives.
cairo_t* createAtPixel(cairo_surface_t* picture, const cairo_matrix_t& m, double x, double y);
    const size_t m_budget;
    mutable std::mutex m_lock;
    std::list<KeptSurface*> m_order;
    size_t m_bytes = 0;
};

// One holder's kept surface, placed at x, y (device pixels) from where the
// holder puts it back.
class KeptSurface {
public:
    explicit KeptSurface(KeptSurfaceList& list) : m_list(list) {}
    KeptSurface(const KeptSurface&) = delete;
    KeptSurface& operator=(const KeptSurface&) = delete;
    ~KeptSurface() { release(); }

    // Keeps the surface (taken over; null for a picture of no pixel), then
    // gives up the least recently drawn others until the list is within its
    // budget.
    void keep(cairo_surface_t* surface, int x, int y, size_t bytes);
    // Gives the surface up; made() is false until the next keep.
    void release();
    // Drawn again: the last to be given up.
    void touch();

    bool made() const { return m_made; }
    cairo_surface_t* surface() const { return m_surface; }
    int x() const { return m_x; }
    int y() const { return m_y; }

private:
    // Under the list's lock: off the list, its surface handed back.
    cairo_surface_t* unlist();

    KeptSurfaceList& m_list;
    cairo_surface_t* m_surface = nullptr;
    int m_x = 0, m_y = 0;
    size_t m_bytes = 0;
    bool m_made = false;
    bool m_listed = false;
    std::list<KeptSurface*>::iterator m_place;
};

} // namespace ui
