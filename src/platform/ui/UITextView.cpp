#include "platform/ui/UITextView.h"

#include "platform/NotificationCenter.h"
#include "platform/TextLayout.h"

namespace ui {

void UITextView::setText(const std::string& text)
{
    noteChange();
    m_text = text;
    setNeedsDisplay();
}

bool UITextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (m_delegate && !m_delegate->textViewShouldBeginEditing(*this))
        return false;
    if (!UIView::becomeFirstResponder())
        return false;
    if (m_delegate)
        m_delegate->textViewDidBeginEditing(*this);
    return true;
}

bool UITextView::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    UIView::resignFirstResponder();
    if (m_delegate)
        m_delegate->textViewDidEndEditing(*this);
    return true;
}

void UITextView::touchesEnded(Point p)
{
    if (bounds().contains(p))
        becomeFirstResponder();
}

void UITextView::changeText(size_t location, size_t length, const std::string& replacement)
{
    if (m_delegate && !m_delegate->shouldChangeText(*this, location, length, replacement))
        return;
    m_text.replace(location, length, replacement);
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textViewDidChange(*this);
    platform::NotificationCenter::defaultCenter().post("UITextViewTextDidChangeNotification", this);
}

bool UITextView::pressReturn()
{
    insertText("\n");
    return true;
}

void UITextView::drawRect(cairo_t* cr, Rect)
{
    if (m_text.empty())
        return;
    Rect r = m_inset.apply(bounds());
    platform::TextStyle style;
    style.font = m_font;
    style.maxWidth = std::max(1.0, r.width());
    platform::TextLayout::draw(cr, m_text, style, r.origin, m_textColor);
}

void UITextView::describe(std::string& out) const
{
    if (!m_text.empty())
        out += " text=\"" + m_text + "\"";
    if (isFirstResponder())
        out += " editing";
}

} // namespace ui
