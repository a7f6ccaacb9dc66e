#include "app_kit/widgets/UICustomLabel.h"

#include "platform/ui/TextContainer.h"

#include <cairo.h>

#include <cmath>
#include <numbers>

namespace {

// An attributed text has no stroke of its own: its outline is the text in the
// outline's colour drawn round the place of the fill, a stroke's half-width
// away in sixteen directions.
void outlineAttributed(cairo_t* cr, const ui::UILabel& label, const ui::NSAttributedString& text, ui::Rect rect,
                       ui::Color outline, double width)
{
    ui::NSAttributedString plain(text.string(), text.font(), outline);
    for (const auto& run : text.runs())
        if (run.font)
            plain.addFont(*run.font, run.range);
    ui::TextContainer container(plain);
    container.layoutForWidth(label.numberOfLines() == 1 ? 0 : rect.width());
    const ui::Point place = container.placedIn(rect, label.textAlignment()).origin;
    cairo_save(cr);
    cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
    cairo_clip(cr);
    const double reach = width / 2;
    for (int i = 0; i < 16; ++i) {
        const double angle = i * std::numbers::pi / 8;
        container.draw(cr, ui::Point{place.x + reach * std::cos(angle), place.y + reach * std::sin(angle)});
    }
    cairo_restore(cr);
}

} // namespace

void UICustomLabel::drawTextInRect(cairo_t* cr, ui::Rect rect)
{
    // The base class draws through this method: the passes below must not outline again.
    if (m_drawing) {
        UILabel::drawTextInRect(cr, rect);
        return;
    }
    m_drawing = true;
    const ui::Size shadowOffset = labelShadowOffset();
    const ui::Color textColour = textColor();
    // The outline first (white unless set), with round joins.
    if (attributedText() && !text().empty()) {
        outlineAttributed(cr, *this, *attributedText(), rect, m_outline, m_outlineWidth);
    } else {
        setTextDrawingStroke(true, m_outlineWidth);
        setTextColor(m_outline);
        UILabel::drawTextInRect(cr, rect);
    }
    // Then the fill in the label's own colour, without a shadow.
    setTextDrawingStroke(false);
    setTextColor(textColour);
    setLabelShadowOffset(ui::Size{0, 0});
    UILabel::drawTextInRect(cr, rect);
    setLabelShadowOffset(shadowOffset);
    m_drawing = false;
}
