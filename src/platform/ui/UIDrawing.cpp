#include "platform/ui/UIDrawing.h"

#include "platform/ui/KeptSurface.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui {

namespace {

// The picture's pixels in the rectangle, premultiplied BGRA as cairo wants
// them, into rows `stride` bytes apart.
void premultiplyInto(const platform::Image& image, int left, int top, int width, int height, unsigned char* data,
                     int stride)
{
    const auto& bytes = image.bytes();
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
        const uint8_t* p = &bytes[(size_t(top + y) * size_t(image.width()) + size_t(left)) * 4];
        for (int x = 0; x < width; ++x, p += 4) {
            const uint32_t a = p[3];
            // An opaque pixel (every one of a video frame) is its own
            // premultiplied value.
            if (a == 255) {
                row[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
                continue;
            }
            uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

// A cairo surface of the picture's pixels in the rectangle.
cairo_surface_t* surfaceOf(const platform::Image& image, int left, int top, int width, int height)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(s);
    premultiplyInto(image, left, top, width, height, cairo_image_surface_get_data(s),
                    cairo_image_surface_get_stride(s));
    cairo_surface_mark_dirty(s);
    return s;
}

cairo_surface_t* surfaceOf(const platform::Image& image)
{
    return surfaceOf(image, 0, 0, image.width(), image.height());
}

// A picture whose premultiplied copy would take more than this is never
// copied whole: that copy would double what the largest pictures hold.
// Such a picture is drawn a tile at a time, the source pixels under each
// premultiplied into one buffer of about kTileBytes.
constexpr size_t kWholeSurfaceBytes = size_t(16) << 20;
constexpr size_t kTileBytes = size_t(4) << 20;

bool drawnInTiles(const platform::Image& image)
{
    return size_t(image.width()) * size_t(image.height()) * 4 > kWholeSurfaceBytes;
}

void setPictureSource(cairo_t* cr, cairo_surface_t* s, double x, double y)
{
    cairo_set_source_surface(cr, s, x, y);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
}

// Paints the picture's pixels in src (whole pixels), the user space being
// one unit a source pixel with src's top left corner at its origin,
// filtered and with src's edge pixels stretched past it, under the clip
// the context has.
void paintPixels(cairo_t* cr, const UIImage& image, int srcX, int srcY, int srcWidth, int srcHeight, double alpha)
{
    const platform::Image& bitmap = image.bitmap();
    if (!drawnInTiles(bitmap)) {
        // The part as a surface of its own, so filtering at its edges
        // repeats its own edge pixels instead of blending in the
        // neighbouring part's.
        cairo_surface_t* part
            = cairo_surface_create_for_rectangle(image.drawingSurface(), srcX, srcY, srcWidth, srcHeight);
        setPictureSource(cr, part, 0, 0);
        cairo_surface_destroy(part);
        cairo_paint_with_alpha(cr, alpha);
        return;
    }
    // Device pixels are painted a tile at a time, each from the source
    // pixels under it alone, with room for the filter's reach: a device
    // pixel shrunk from many takes them all (cairo takes at most 16 to a
    // side). Tiles are whole device pixels, so each is painted once, as
    // from the whole picture.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    cairo_matrix_t toSource = m;
    if (cairo_matrix_invert(&toSource) != CAIRO_STATUS_SUCCESS)
        return;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
    const int deviceLeft = int(std::floor(x1)), deviceTop = int(std::floor(y1));
    const int deviceRight = int(std::ceil(x2)), deviceBottom = int(std::ceil(y2));
    const double filterSpan = std::max(1 / std::hypot(m.xx, m.yx), 1 / std::hypot(m.xy, m.yy));
    const int reach = 4 + int(std::ceil(std::min(filterSpan, 32.0)));
    // Source pixels across and down under one device pixel.
    const double across = std::abs(toSource.xx) + std::abs(toSource.xy);
    const double down = std::abs(toSource.yx) + std::abs(toSource.yy);
    const double sourceSide = std::sqrt(double(kTileBytes / 4));
    // A turned picture is painted in one piece of what it shows: the edges
    // of a clip along turned ones are not drawn alike from tile to tile.
    const bool turned = m.xy != 0 || m.yx != 0;
    const int tile = turned ? std::max({deviceRight - deviceLeft, deviceBottom - deviceTop, 1})
                            : int(std::clamp((sourceSide - 2 * reach) / std::max({across, down, 1e-6}), 1.0, 4096.0));
    std::vector<uint32_t> buffer;
    for (int ty = deviceTop; ty < deviceBottom; ty += tile)
        for (int tx = deviceLeft; tx < deviceRight; tx += tile) {
            double ux0 = HUGE_VAL, uy0 = HUGE_VAL, ux1 = -HUGE_VAL, uy1 = -HUGE_VAL;
            for (const auto& [cx, cy] : {std::pair{tx, ty}, {tx + tile, ty}, {tx, ty + tile}, {tx + tile, ty + tile}}) {
                double ux = cx, uy = cy;
                cairo_matrix_transform_point(&toSource, &ux, &uy);
                ux0 = std::min(ux0, ux), ux1 = std::max(ux1, ux);
                uy0 = std::min(uy0, uy), uy1 = std::max(uy1, uy);
            }
            // Past the picture's edge, its edge pixels (the pattern pads
            // with them).
            auto from = [&](double value, int limit) {
                return int(std::clamp(std::floor(value) - reach, 0.0, double(limit - 1)));
            };
            auto to = [&](double value, int start, int limit) {
                return int(std::clamp(std::ceil(value) + reach, double(start + 1), double(limit)));
            };
            const int left = from(ux0, srcWidth), right = to(ux1, left, srcWidth);
            const int top = from(uy0, srcHeight), bottom = to(uy1, top, srcHeight);
            const int width = right - left, height = bottom - top;
            buffer.resize(std::max(buffer.size(), size_t(width) * size_t(height)));
            auto* data = reinterpret_cast<unsigned char*>(buffer.data());
            premultiplyInto(bitmap, srcX + left, srcY + top, width, height, data, width * 4);
            cairo_surface_t* part = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, width * 4);
            cairo_save(cr);
            if (!turned) {
                cairo_identity_matrix(cr);
                cairo_rectangle(cr, tx, ty, tile, tile);
                cairo_clip(cr);
                cairo_set_matrix(cr, &m);
            }
            setPictureSource(cr, part, left, top);
            cairo_paint_with_alpha(cr, alpha);
            cairo_restore(cr);
            // A recording surface (a label's) holds on to what it was
            // painted from: finished, the tile is copied before its buffer
            // holds the next.
            cairo_surface_finish(part);
            cairo_surface_destroy(part);
        }
}

uint64_t g_pictureFilterings = 0;
uint64_t g_picturePixelsFiltered = 0;

void drawPart(cairo_t* cr, const UIImage& image, Rect src, Rect dst, double alpha)
{
    if (src.width() <= 0 || src.height() <= 0 || dst.width() <= 0 || dst.height() <= 0)
        return;
    ++g_pictureFilterings;
    g_picturePixelsFiltered += uint64_t(std::ceil(src.width()) * std::ceil(src.height()));
    cairo_save(cr);
    cairo_rectangle(cr, dst.x(), dst.y(), dst.width(), dst.height());
    cairo_clip(cr);
    cairo_translate(cr, dst.x(), dst.y());
    cairo_scale(cr, dst.width() / src.width(), dst.height() / src.height());
    paintPixels(cr, image, int(src.x()), int(src.y()), int(src.width()), int(src.height()), alpha);
    cairo_restore(cr);
}

} // namespace

// A picture filtered to the size and the fraction of a pixel it was drawn
// at, in device pixels.
struct UIImage::Filtered {
    struct Key {
        double xx = 0, yy = 0, width = 0, height = 0, fx = 0, fy = 0;
        bool operator==(const Key&) const = default;
    };
    // A part of the picture so drawn, in device pixels from the whole pixel
    // the picture starts in.
    struct Part {
        int x = 0, y = 0, width = 0, height = 0;
        bool contains(const Part& o) const
        {
            return o.x >= x && o.y >= y && o.x + o.width <= x + width && o.y + o.height <= y + height;
        }
    };
    static KeptSurfaceList& copies()
    {
        static KeptSurfaceList* const list = new KeptSurfaceList(kFilteredPictureBudget);
        return *list;
    }

    Key key;
    // What the copy holds: all of it, or only what showed when the whole
    // could not be kept.
    Part part;
    KeptSurface copy{copies()};
};

size_t filteredPictureBytes() { return UIImage::Filtered::copies().bytes(); }

uint64_t pictureFilterings() { return g_pictureFilterings; }

uint64_t picturePixelsFiltered() { return g_picturePixelsFiltered; }

namespace {

// Draws the picture from the copy it keeps of the last size and place it
// was drawn at, when they are the same; false when it is to be drawn
// straight. A size is kept only when drawn twice: a picture that grows or
// slides at every frame, or a video's frames, would gain nothing from it.
// A picture drawn larger than a copy of it can be kept keeps only the part
// that shows, filtered from the source pixels under it alone, and keeps it
// at once: drawn straight, it would cost its whole source at every repaint.
// Drawn again within that part (a little view over it changing), it puts the
// part back.
bool drawFilteredCopy(cairo_t* cr, const UIImage& image, Rect rect)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0)
        return false;
    // The picture's place in device pixels: a whole part and a fraction.
    const double dx = m.xx * rect.x() + m.x0, dy = m.yy * rect.y() + m.y0;
    const double wholeX = std::floor(dx), wholeY = std::floor(dy);
    const UIImage::Filtered::Key key{m.xx, m.yy, rect.width(), rect.height(), dx - wholeX, dy - wholeY};
    // Every pixel the picture reaches: the edges are cut when it is put
    // back, under the clip it is drawn with, so that each pixel is what
    // drawing it straight gives.
    const double reachX = std::ceil(key.fx + m.xx * rect.width()), reachY = std::ceil(key.fy + m.yy * rect.height());
    auto keepable = [](double width, double height) {
        return width > 0 && height > 0 && width <= 32767 && height <= 32767 &&
               width * height * 4 <= double(kFilteredPictureBudget / 4);
    };
    const bool whole = keepable(reachX, reachY);
    UIImage::Filtered::Part part{0, 0, int(reachX), int(reachY)};
    if (!whole) {
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
        const double left = std::max(0.0, std::floor(m.xx * x1 + m.x0 - wholeX));
        const double top = std::max(0.0, std::floor(m.yy * y1 + m.y0 - wholeY));
        const double right = std::min(reachX, std::ceil(m.xx * x2 + m.x0 - wholeX));
        const double bottom = std::min(reachY, std::ceil(m.yy * y2 + m.y0 - wholeY));
        if (right <= left || bottom <= top)
            return true;
        if (!keepable(right - left, bottom - top))
            return false;
        part = {int(left), int(top), int(right - left), int(bottom - top)};
    }
    auto& slot = image.filteredCopy();
    if (!slot)
        slot = std::make_shared<UIImage::Filtered>();
    UIImage::Filtered& kept = *slot;
    if (!(kept.key == key)) {
        kept.copy.release();
        kept.key = key;
        if (whole)
            return false;
    }
    if (!kept.copy.made() || !kept.part.contains(part)) {
        kept.copy.release();
        const size_t bytes = size_t(part.width) * size_t(part.height) * 4;
        const platform::Image& bitmap = image.bitmap();
        // The source pixels under the part, with room for the filter's
        // reach at its edges: a pixel shrunk from many takes them all.
        const double perPixelX = m.xx * rect.width() / bitmap.width();
        const double perPixelY = m.yy * rect.height() / bitmap.height();
        const double marginX = 2 + std::ceil(1 / perPixelX), marginY = 2 + std::ceil(1 / perPixelY);
        auto within = [](double value, int limit) { return int(std::clamp(value, 0.0, double(limit))); };
        const int sx0 = whole ? 0 : within(std::floor((part.x - key.fx) / perPixelX - marginX), bitmap.width());
        const int sy0 = whole ? 0 : within(std::floor((part.y - key.fy) / perPixelY - marginY), bitmap.height());
        const int sx1 = whole ? bitmap.width()
                              : within(std::ceil((part.x + part.width - key.fx) / perPixelX + marginX), bitmap.width());
        const int sy1 = whole ? bitmap.height()
                              : within(std::ceil((part.y + part.height - key.fy) / perPixelY + marginY), bitmap.height());
        if (sx1 <= sx0 || sy1 <= sy0)
            return true;
        ++g_pictureFilterings;
        g_picturePixelsFiltered += uint64_t(sx1 - sx0) * uint64_t(sy1 - sy0);
        cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, part.width, part.height);
        cairo_t* cc = createAtPixel(copy, m, wholeX + part.x, wholeY + part.y);
        cairo_translate(cc, rect.x(), rect.y());
        cairo_scale(cc, rect.width() / bitmap.width(), rect.height() / bitmap.height());
        // The same source as a straight drawing's, filtered the same way; a
        // part made of the pixels under it alone.
        if (whole) {
            paintPixels(cc, image, 0, 0, bitmap.width(), bitmap.height(), 1);
        } else {
            cairo_surface_t* source = surfaceOf(bitmap, sx0, sy0, sx1 - sx0, sy1 - sy0);
            setPictureSource(cc, source, sx0, sy0);
            cairo_surface_destroy(source);
            cairo_paint(cc);
        }
        cairo_destroy(cc);
        cairo_surface_flush(copy);
        kept.copy.keep(copy, part.x, part.y, bytes);
        kept.part = part;
    }
    kept.copy.touch();
    cairo_save(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, kept.copy.surface(), wholeX + kept.copy.x(), wholeY + kept.copy.y());
    cairo_paint(cr);
    cairo_restore(cr);
    return true;
}

} // namespace

void drawImage(cairo_t* cr, const UIImage& image, Rect rect, double alpha)
{
    const platform::Image& bitmap = image.bitmap();
    if (bitmap.empty() || rect.width() <= 0 || rect.height() <= 0)
        return;
    const double w = bitmap.width(), h = bitmap.height();
    const int left = bitmap.leftCapWidth(), top = bitmap.topCapHeight();
    if (left == 0 && top == 0 && alpha >= 1 && drawFilteredCopy(cr, image, rect))
        return;
    if (left == 0 && top == 0) {
        drawPart(cr, image, Rect(0, 0, w, h), rect, alpha);
    } else {
        // Columns: left cap, one stretching column, the rest; rows likewise.
        double srcX[] = {0, double(left), std::min(w, double(left) + 1), w};
        double srcY[] = {0, double(top), std::min(h, double(top) + 1), h};
        double rightW = w - srcX[2], bottomH = h - srcY[2];
        double dstX[] = {rect.x(), rect.x() + left, rect.maxX() - rightW, rect.maxX()};
        double dstY[] = {rect.y(), rect.y() + top, rect.maxY() - bottomH, rect.maxY()};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                drawPart(cr, image, Rect(srcX[i], srcY[j], srcX[i + 1] - srcX[i], srcY[j + 1] - srcY[j]),
                         Rect(dstX[i], dstY[j], dstX[i + 1] - dstX[i], dstY[j + 1] - dstY[j]), alpha);
    }
}

namespace {
uint64_t g_picturesCopied = 0;
} // namespace

uint64_t picturesCopied() { return g_picturesCopied; }

bool drawPixels(cairo_t* cr, const uint8_t* pixels, int width, int height, int stride, Rect rect)
{
    if (!pixels || width <= 0 || height <= 0 || rect.width() <= 0 || rect.height() <= 0)
        return false;
    // cairo only reads them: the surface is a view of the picture's buffer.
    cairo_surface_t* s = cairo_image_surface_create_for_data(const_cast<unsigned char*>(pixels), CAIRO_FORMAT_RGB24,
                                                             width, height, stride);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double x0 = m.xx * rect.x() + m.x0, y0 = m.yy * rect.y() + m.y0;
    const double x1 = m.xx * rect.maxX() + m.x0, y1 = m.yy * rect.maxY() + m.y0;
    const bool copied = m.xy == 0 && m.yx == 0 && std::abs(x1 - x0 - width) <= 0.5 + 1e-9 &&
                        std::abs(y1 - y0 - height) <= 0.5 + 1e-9;
    cairo_save(cr);
    if (copied) {
        // On whole pixels the paint is a copy of rows; the clip is too, and
        // the pad fills the pixel a rounding may leave at an edge.
        const double left = std::round(x0), top = std::round(y0);
        cairo_identity_matrix(cr);
        cairo_rectangle(cr, left, top, std::round(x1) - left, std::round(y1) - top);
        cairo_clip(cr);
        cairo_set_source_surface(cr, s, left, top);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        ++g_picturesCopied;
    } else {
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        cairo_translate(cr, rect.x(), rect.y());
        cairo_scale(cr, rect.width() / width, rect.height() / height);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        ++g_pictureFilterings;
        g_picturePixelsFiltered += uint64_t(width) * uint64_t(height);
    }
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint(cr);
    cairo_restore(cr);
    // A recording surface (a snapshot's) holds on to what it was painted
    // from: finished, it has copied the pixels before the buffer is reused.
    cairo_surface_finish(s);
    cairo_surface_destroy(s);
    return copied;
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
