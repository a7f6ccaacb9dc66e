#include "platform/ui/KeptText.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

namespace {
KeptSurfaceList& keptTexts()
{
    static KeptSurfaceList* const list = new KeptSurfaceList(KeptText::kBudget);
    return *list;
}
} // namespace

size_t KeptText::keptBytes() { return keptTexts().bytes(); }

KeptText::KeptText() : m_picture(keptTexts()) {}

void KeptText::draw(cairo_t* cr, bool sameLook, const std::function<void(cairo_t*)>& paint)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    const double wholeX = std::floor(m.x0), wholeY = std::floor(m.y0);
    const double fx = m.x0 - wholeX, fy = m.y0 - wholeY;
    if (!sameLook || m.xx != m_xx || m.yx != m_yx || m.xy != m_xy || m.yy != m_yy) {
        m_picture.release();
        m_straight = false;
        m_xx = m.xx, m_yx = m.yx, m_xy = m.xy, m_yy = m.yy;
        paint(cr);
        return;
    }
    if (m_straight) {
        paint(cr);
        return;
    }
    if (!m_picture.made()) {
        m_fx = fx, m_fy = fy;
        // Recorded first, so the picture is as large as the ink: a text may
        // reach past its holder's bounds. The picture itself is drawn, not
        // replayed from the recording: a replayed stroke comes out wider.
        cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
        cairo_t* rc = createAtPixel(recording, m, wholeX, wholeY);
        paint(rc);
        cairo_destroy(rc);
        double ix = 0, iy = 0, iw = 0, ih = 0;
        cairo_recording_surface_ink_extents(recording, &ix, &iy, &iw, &ih);
        cairo_surface_destroy(recording);
        // Two pixels more on each side: the extents are of shapes, and
        // antialiasing may touch the pixel beyond.
        const int x0 = int(std::floor(ix)) - 2, y0 = int(std::floor(iy)) - 2;
        const int width = iw > 0 && ih > 0 ? int(std::ceil(ix + iw)) + 2 - x0 : 0;
        const int height = iw > 0 && ih > 0 ? int(std::ceil(iy + ih)) + 2 - y0 : 0;
        const size_t bytes = size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4;
        if (width <= 0 || height <= 0) {
            m_picture.keep(nullptr, 0, 0, 0);
        } else if (bytes > kBudget / 4 || width > 32767 || height > 32767) {
            // Too large to keep: drawn straight while it looks the same.
            m_straight = true;
            paint(cr);
            return;
        } else {
            cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
            cairo_t* pc = createAtPixel(picture, m, wholeX + x0, wholeY + y0);
            paint(pc);
            cairo_destroy(pc);
            cairo_surface_flush(picture);
            m_picture.keep(picture, x0, y0, bytes);
        }
    }
    m_picture.touch();
    if (cairo_surface_t* picture = m_picture.surface()) {
        // Where the text is now, from the fraction of a pixel it was drawn at.
        const double dx = std::round(fx - m_fx), dy = std::round(fy - m_fy);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, picture, wholeX + dx + m_picture.x(), wholeY + dy + m_picture.y());
        cairo_paint(cr);
        cairo_restore(cr);
    }
}

} // namespace ui
