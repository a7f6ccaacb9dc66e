#include "platform/ui/UIVisualEffectView.h"

#include "platform/ui/UIDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ui {

namespace {

// One box-blur pass over the rows, then one over the columns, of a
// premultiplied ARGB region (premultiplied, so edges do not darken). Each
// pixel is the mean of those within r of it that lie inside the region; the
// sums run along the line, so a pass costs the same whatever the radius.
void boxBlur(uint32_t* data, int stride, int x0, int y0, int w, int h, int r)
{
    std::vector<uint32_t> line(size_t(std::max(w, h)));
    auto pass = [&](bool rows) {
        const int outer = rows ? h : w, inner = rows ? w : h;
        const int step = rows ? 1 : stride;
        for (int o = 0; o < outer; ++o) {
            uint32_t* first = rows ? data + size_t(y0 + o) * stride + x0 : data + size_t(y0) * stride + x0 + o;
            for (int i = 0; i < inner; ++i)
                line[size_t(i)] = first[size_t(i) * step];
            uint32_t sum[4] = {0, 0, 0, 0};
            auto add = [&](uint32_t px, int sign) {
                for (int c = 0; c < 4; ++c)
                    sum[c] += uint32_t(sign) * ((px >> (8 * c)) & 0xFF);
            };
            // The window [i - r, i + r] clipped to the line.
            for (int k = 0; k <= std::min(inner - 1, r); ++k)
                add(line[size_t(k)], 1);
            for (int i = 0; i < inner; ++i) {
                const uint32_t count = uint32_t(std::min(inner - 1, i + r) - std::max(0, i - r) + 1);
                uint32_t px = 0;
                for (int c = 0; c < 4; ++c)
                    px |= ((sum[c] + count / 2) / count) << (8 * c);
                first[size_t(i) * step] = px;
                if (i + r + 1 < inner)
                    add(line[size_t(i + r + 1)], 1);
                if (i - r >= 0)
                    add(line[size_t(i - r)], -1);
            }
        }
    };
    pass(true);
    pass(false);
}

} // namespace

void UIVisualEffectView::setBlurStyle(BlurEffectStyle style)
{
    m_radius = 20;
    switch (style) {
    case BlurEffectStyle::ExtraLight: m_tint = Color{0.97, 0.97, 0.97, 0.8}; break;
    case BlurEffectStyle::Light: m_tint = Color{1, 1, 1, 0.3}; break;
    case BlurEffectStyle::Dark: m_tint = Color{0.11, 0.11, 0.11, 0.73}; break;
    }
    setNeedsDisplay();
}

void UIVisualEffectView::drawRect(cairo_t* cr, Rect)
{
    const bool reuse = std::exchange(m_reuse, false);
    const Rect b = bounds();
    cairo_surface_t* target = cairo_get_group_target(cr);
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE && m_radius > 0) {
        double x0 = b.x(), y0 = b.y(), x1 = b.maxX(), y1 = b.maxY();
        cairo_user_to_device(cr, &x0, &y0);
        cairo_user_to_device(cr, &x1, &y1);
        double ox = 0, oy = 0;
        cairo_surface_get_device_offset(target, &ox, &oy);
        cairo_surface_flush(target);
        const int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
        int ix0 = std::clamp(int(std::floor(std::min(x0, x1) - ox)), 0, sw);
        int iy0 = std::clamp(int(std::floor(std::min(y0, y1) - oy)), 0, sh);
        int ix1 = std::clamp(int(std::ceil(std::max(x0, x1) - ox)), 0, sw);
        int iy1 = std::clamp(int(std::ceil(std::max(y0, y1) - oy)), 0, sh);
        if (ix1 > ix0 && iy1 > iy0) {
            auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target));
            const int stride = cairo_image_surface_get_stride(target) / 4;
            // The radius is in points: the device's pixels per point widen it.
            double dx = m_radius, dy = 0;
            cairo_user_to_device_distance(cr, &dx, &dy);
            const int r = std::max(1, int(std::hypot(dx, dy) / 3));
            const int w = ix1 - ix0, h = iy1 - iy0;
            const bool same = reuse && m_made.x == ix0 && m_made.y == iy0 && m_made.width == w &&
                              m_made.height == h && m_made.radius == r;
            if (same) {
                for (int y = 0; y < h; ++y)
                    std::copy_n(m_made.pixels.data() + size_t(y) * w, w, data + size_t(iy0 + y) * stride + ix0);
            } else {
                for (int i = 0; i < 3; ++i) // three boxes come close to a gaussian
                    boxBlur(data, stride, ix0, iy0, w, h, r);
                ++m_blursMade;
                m_made = Made{ix0, iy0, w, h, r, {}};
                m_made.pixels.resize(size_t(w) * h);
                for (int y = 0; y < h; ++y)
                    std::copy_n(data + size_t(iy0 + y) * stride + ix0, w, m_made.pixels.data() + size_t(y) * w);
            }
            cairo_surface_mark_dirty(target);
        }
    }
    fillRect(cr, b, m_tint);
}

} // namespace ui
