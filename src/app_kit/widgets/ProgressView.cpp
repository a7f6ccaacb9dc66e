/*
 * Stores the progress as given and limits it only while drawing, so progress() can return a value
 * outside 0 to 1.
 */
#include "app_kit/widgets/ProgressView.h"

#include "platform/ui/UIDrawing.h"

#include <cairo.h>

#include <cmath>

void ProgressView::awakeFromNib()
{
    UIView::awakeFromNib();
    // The pictures of the empty name: nothing until the owner sets them.
    m_trackImage = ui::UIImage::imageNamed("");
    m_progressImage = ui::UIImage::imageNamed("");
}

void ProgressView::setProgress(double progress)
{
    m_progress = progress;
    setNeedsDisplay();
}

void ProgressView::drawRect(cairo_t* cr, ui::Rect rect)
{
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    if (m_trackImage)
        ui::drawImage(cr, *m_trackImage, rect);
    // 1.4 draws a full bar, but NaN and infinity draw none. At 0.25, a bar 200 points wide shows
    // 50 points of progress.
    const double p = std::isfinite(m_progress) ? std::clamp(m_progress, 0.0, 1.0) : 0;
    if (m_progressImage && p > 0)
        ui::drawImage(cr, *m_progressImage, ui::Rect(0, 0, rect.width() * p, rect.height()));
    cairo_restore(cr);
}
