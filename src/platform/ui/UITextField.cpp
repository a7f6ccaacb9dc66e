#include "platform/ui/UITextField.h"

#include "platform/NotificationCenter.h"
#include "platform/TextLayout.h"
#include "platform/ui/UIDrawing.h"

namespace ui {

void UITextField::setText(std::string text)
{
    noteChange();
    m_text = std::move(text);
    setNeedsDisplay();
}

void UITextField::setLeftView(UIViewPtr v)
{
    if (m_leftView)
        m_leftView->removeFromSuperview();
    m_leftView = std::move(v);
    setNeedsLayout();
}

void UITextField::layoutSubviews()
{
    if (!m_leftView)
        return;
    const bool show = m_leftViewMode == ViewMode::Always || (m_leftViewMode == ViewMode::WhileEditing && isEditing())
                      || (m_leftViewMode == ViewMode::UnlessEditing && !isEditing());
    if (show && m_leftView->superview() != this) {
        addSubview(m_leftView);
    } else if (!show && m_leftView->superview() == this) {
        m_leftView->removeFromSuperview();
    }
    if (show) {
        Rect f = m_leftView->frame();
        m_leftView->setFrame(Rect(0, (bounds().height() - f.height()) / 2, f.width(), f.height()));
    }
}

bool UITextField::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (m_delegate && !m_delegate->textFieldShouldBeginEditing(*this))
        return false;
    if (!UIControl::becomeFirstResponder())
        return false;
    setNeedsLayout();
    layoutIfNeeded();
    if (m_delegate)
        m_delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    UIControl::resignFirstResponder();
    setNeedsLayout();
    layoutIfNeeded();
    if (m_delegate)
        m_delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
    return true;
}

void UITextField::touchesEnded(Point p)
{
    UIControl::touchesEnded(p);
    if (bounds().contains(p))
        becomeFirstResponder();
}

void UITextField::changeText(size_t location, size_t length, const std::string& replacement)
{
    if (m_delegate && !m_delegate->shouldChangeCharacters(*this, location, length, replacement))
        return;
    m_text.replace(location, length, replacement);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
    platform::NotificationCenter::defaultCenter().post("UITextFieldTextDidChangeNotification", this);
}

bool UITextField::pressReturn()
{
    bool take = m_delegate ? m_delegate->textFieldShouldReturn(*this) : true;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    return take;
}

void UITextField::drawPlaceholderInRect(cairo_t* cr, Rect rect)
{
    platform::TextStyle style;
    style.font = m_placeholderFont.value_or(m_font);
    style.maxWidth = rect.width();
    style.maxLines = 1;
    style.truncateTail = true;
    Size s = platform::TextLayout::measure(m_placeholder, style);
    platform::TextLayout::draw(cr, m_placeholder, style, Point{rect.x(), rect.midY() - s.height / 2},
                               m_placeholderColor.value_or(Color{0, 0, 0.1, 0.22}));
}

void UITextField::drawTextInRect(cairo_t* cr, Rect rect)
{
    platform::TextStyle style;
    style.font = m_font;
    style.maxWidth = rect.width();
    style.maxLines = 1;
    const std::string shown = m_secure ? std::string(m_text.size(), '*') : m_text;
    Size s = platform::TextLayout::measure(shown, style);
    platform::TextLayout::draw(cr, shown, style, Point{rect.x(), rect.midY() - s.height / 2}, m_textColor);
}

void UITextField::drawRect(cairo_t* cr, Rect)
{
    if (m_background)
        drawImage(cr, *m_background, bounds());
    if (m_text.empty()) {
        if (!m_placeholder.empty())
            drawPlaceholderInRect(cr, placeholderRectForBounds(bounds()));
    } else {
        drawTextInRect(cr, isEditing() ? editingRectForBounds(bounds()) : textRectForBounds(bounds()));
    }
}

void UITextField::describe(std::string& out) const
{
    if (!m_text.empty())
        out += " text=\"" + (m_secure ? std::string(m_text.size(), '*') : m_text) + "\"";
    if (!m_placeholder.empty())
        out += " placeholder=\"" + m_placeholder + "\"";
    if (isEditing())
        out += " editing";
    UIControl::describe(out);
}

} // namespace ui
