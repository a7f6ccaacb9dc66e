#include "platform/ui/UIDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

namespace {

// A cairo surface over the picture's pixels (premultiplied BGRA, as cairo wants).
cairo_surface_t* surfaceOf(const platform::Image& image)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const auto& bytes = image.bytes();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < image.width(); ++x) {
            const uint8_t* p = &bytes[size_t(y * image.width() + x) * 4];
            uint32_t a = p[3];
            uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(s);
    return s;
}

void drawPart(cairo_t* cr, cairo_surface_t* s, Rect src, Rect dst, double alpha)
{
    if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0)
        return;
    cairo_save(cr);
    cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
    cairo_clip(cr);
    cairo_translate(cr, dst.x(), dst.y());
    cairo_scale(cr, dst.width() / src.width(), dst.height() / src.height());
    // The part as a surface of its own, so filtering at its edges repeats its
    // own edge pixels instead of blending in the neighbouring part's.
    cairo_surface_t* part = cairo_surface_create_for_rectangle(s, src.x(), src.y(), src.width(), src.height());
    cairo_set_source_surface(cr, part, 0, 0);
    cairo_surface_destroy(part);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

} // namespace

void drawImage(cairo_t* cr, const UIImage& image, Rect rect, double alpha)
{
    const platform::Image& bitmap = image.bitmap();
    if (bitmap.empty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    cairo_surface_t* s = image.drawingSurface();
    const double w = bitmap.width(), h = bitmap.height();
    const int left = bitmap.leftCapWidth(), top = bitmap.topCapHeight();
    if (left == 0 && top == 0) {
        drawPart(cr, s, Rect(0, 0, w, h), rect, alpha);
    } else {
        // Columns: left cap, one stretching column, the rest; rows likewise.
        double srcX[] = {0, double(left), std::min(w, double(left) + 1), w};
        double srcY[] = {0, double(top), std::min(h, double(top) + 1), h};
        double rightW = w - srcX[2], bottomH = h - srcY[2];
        double dstX[] = {rect.x(), rect.x() + left, rect.maxX() - rightW, rect.maxX()};
        double dstY[] = {rect.y(), rect.y() + top, rect.maxY() - bottomH, rect.maxY()};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                drawPart(cr, s, Rect(srcX[i], srcY[j], srcX[i + 1] - srcX[i], srcY[j + 1] - srcY[j]),
                         Rect(dstX[i], dstY[j], dstX[i + 1] - dstX[i], dstY[j + 1] - dstY[j]), alpha);
    }
}

cairo_surface_t* UIImage::drawingSurface() const
{
    if (!m_surface)
        m_surface = std::shared_ptr<cairo_surface_t>(surfaceOf(m_bitmap), cairo_surface_destroy);
    return m_surface.get();
}

Rect imageRect(Size image, Rect b, ContentMode mode)
{
    const double w = image.width, h = image.height;
    switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw:
        return b;
    case ContentMode::ScaleAspectFit:
    case ContentMode::ScaleAspectFill: {
        if (w <= 0 || h <= 0)
            return b;
        double sx = b.width() / w, sy = b.height() / h;
        double s = mode == ContentMode::ScaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        return Rect(b.midX() - w * s / 2, b.midY() - h * s / 2, w * s, h * s);
    }
    case ContentMode::Center: return Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
    case ContentMode::Top: return Rect(b.midX() - w / 2, b.y(), w, h);
    case ContentMode::Bottom: return Rect(b.midX() - w / 2, b.maxY() - h, w, h);
    case ContentMode::Left: return Rect(b.x(), b.midY() - h / 2, w, h);
    case ContentMode::Right: return Rect(b.maxX() - w, b.midY() - h / 2, w, h);
    }
    return b;
}

void drawImage(cairo_t* cr, const UIImage& image, Rect bounds, ContentMode mode, double alpha)
{
    drawImage(cr, image, imageRect(image.size(), bounds, mode), alpha);
}

void roundedRectPath(cairo_t* cr, Rect r, double radius)
{
    radius = std::min({radius, r.width() / 2, r.height() / 2});
    if (radius <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    const double pi = M_PI;
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - radius, r.y() + radius, radius, -pi / 2, 0);
    cairo_arc(cr, r.maxX() - radius, r.maxY() - radius, radius, 0, pi / 2);
    cairo_arc(cr, r.x() + radius, r.maxY() - radius, radius, pi / 2, pi);
    cairo_arc(cr, r.x() + radius, r.y() + radius, radius, pi, 3 * pi / 2);
    cairo_close_path(cr);
}

void fillRect(cairo_t* cr, Rect rect, const Color& c)
{
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

} // namespace ui
