#include "platform/ui/DesktopCanvas.h"

#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ui {

namespace {

// Rows are compared in bands this high; each band with a change gives one
// area as wide as its changes, so a blinking caret sends a few hundred
// pixels, not the screen.
constexpr int kBandRows = 16;

// The first and one past the last differing 32-bit pixel of two rows, or
// {0, 0} when they are equal.
std::pair<int, int> changedColumns(const uint32_t* a, const uint32_t* b, int width)
{
    int first = 0;
    while (first < width && a[first] == b[first])
        ++first;
    if (first == width)
        return {0, 0};
    int last = width;
    while (last > first && a[last - 1] == b[last - 1])
        --last;
    return {first, last};
}

} // namespace

DesktopCanvas::DesktopCanvas(Size points, double scale) : m_points(points), m_scale(scale > 0 ? scale : 1)
{
    allocate();
}

DesktopCanvas::~DesktopCanvas()
{
    cairo_surface_destroy(m_shown);
    cairo_surface_destroy(m_next);
}

void DesktopCanvas::allocate()
{
    cairo_surface_destroy(m_shown);
    cairo_surface_destroy(m_next);
    m_width = std::max(1, int(std::ceil(m_points.width * m_scale)));
    m_height = std::max(1, int(std::ceil(m_points.height * m_scale)));
    m_shown = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
    m_next = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, m_height);
    m_whole = true;
}

void DesktopCanvas::resize(Size points)
{
    if (points.width == m_points.width && points.height == m_points.height)
        return;
    m_points = points;
    allocate();
}

std::vector<DesktopCanvas::Area> DesktopCanvas::draw(const std::vector<UIWindow*>& windows)
{
    cairo_t* cr = cairo_create(m_next);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_scale(cr, m_scale, m_scale);
    for (UIWindow* window : windows) {
        if (!window || window->isHidden())
            continue;
        const Rect f = window->frame();
        cairo_save(cr);
        cairo_translate(cr, f.x(), f.y());
        drawInto(cr, *window);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(m_next);

    std::vector<Area> areas;
    const int stride = cairo_image_surface_get_stride(m_next);
    const uint8_t* next = cairo_image_surface_get_data(m_next);
    const uint8_t* shown = cairo_image_surface_get_data(m_shown);
    if (m_whole) {
        areas.push_back(Area{0, 0, m_width, m_height});
        m_whole = false;
    } else {
        for (int top = 0; top < m_height; top += kBandRows) {
            const int bottom = std::min(m_height, top + kBandRows);
            int left = m_width, right = 0, firstRow = -1, lastRow = -1;
            for (int y = top; y < bottom; ++y) {
                const auto* a = reinterpret_cast<const uint32_t*>(next + size_t(y) * stride);
                const auto* b = reinterpret_cast<const uint32_t*>(shown + size_t(y) * stride);
                if (std::memcmp(a, b, size_t(m_width) * 4) == 0)
                    continue;
                auto [from, to] = changedColumns(a, b, m_width);
                left = std::min(left, from);
                right = std::max(right, to);
                if (firstRow < 0)
                    firstRow = y;
                lastRow = y;
            }
            if (firstRow >= 0)
                areas.push_back(Area{left, firstRow, right - left, lastRow - firstRow + 1});
        }
    }
    std::swap(m_shown, m_next);
    return areas;
}

const uint8_t* DesktopCanvas::pixels() const { return cairo_image_surface_get_data(m_shown); }

int DesktopCanvas::stride() const { return cairo_image_surface_get_stride(m_shown); }

} // namespace ui
