#include "platform/ui/UIVisualEffectView.h"

#include "platform/ui/UIDrawing.h"

#include <cairo.h>

#include <cmath>
#include <vector>

namespace ui {

namespace {

// One box-blur pass over the rows, then one over the columns, of a
// premultiplied ARGB region (premultiplied, so edges do not darken).
void boxBlur(uint32_t* data, int stride, int x0, int y0, int w, int h, int r)
{
    std::vector<uint32_t> line(size_t(std::max(w, h)));
    auto pass = [&](bool rows) {
        const int outer = rows ? h : w, inner = rows ? w : h;
        for (int o = 0; o < outer; ++o) {
            auto at = [&](int i) -> uint32_t& {
                int x = rows ? x0 + i : x0 + o, y = rows ? y0 + o : y0 + i;
                return data[y * stride + x];
            };
            for (int i = 0; i < inner; ++i)
                line[size_t(i)] = at(i);
            for (int i = 0; i < inner; ++i) {
                uint32_t sum[4] = {0, 0, 0, 0};
                int count = 0;
                for (int k = std::max(0, i - r); k <= std::min(inner - 1, i + r); ++k, ++count)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += (line[size_t(k)] >> (8 * c)) & 0xFF;
                uint32_t px = 0;
                for (int c = 0; c < 4; ++c)
                    px |= ((sum[c] + uint32_t(count) / 2) / uint32_t(count)) << (8 * c);
                at(i) = px;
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
            const int r = std::max(1, int(m_radius / 3));
            for (int i = 0; i < 3; ++i) // three boxes come close to a gaussian
                boxBlur(data, stride, ix0, iy0, ix1 - ix0, iy1 - iy0, r);
            cairo_surface_mark_dirty(target);
        }
    }
    fillRect(cr, b, m_tint);
}

} // namespace ui
