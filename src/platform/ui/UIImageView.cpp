#include "platform/ui/UIImageView.h"

#include "platform/ui/UIDrawing.h"

namespace ui {

UIImageView::UIImageView(UIImagePtr image) : UIView(Rect(0, 0, image ? image->size().width : 0, image ? image->size().height : 0))
{
    setUserInteractionEnabled(false);
    m_image = std::move(image);
}

void UIImageView::setImage(UIImagePtr image)
{
    noteChange();
    m_image = std::move(image);
    setNeedsDisplay();
}

void UIImageView::drawRect(cairo_t* cr, Rect)
{
    const UIImagePtr& shown = m_highlighted && m_highlightedImage ? m_highlightedImage : m_image;
    if (shown)
        drawImage(cr, *shown, bounds(), contentMode());
}

void UIImageView::describe(std::string& out) const
{
    if (m_image)
        out += " image=" + (m_image->name().empty() ? std::string("(unnamed)") : m_image->name());
}

} // namespace ui
