/*
 * Draws and edits a single line of text. Typing reaches changeText, which asks the delegate, edits
 * the text, moves the insertion point and then tells observers, while setText puts a text in
 * without asking the delegate. Gaining or losing first responder status changes which side views
 * are shown, so both paths lay out at once, and the text rects are worked out from those same
 * views. While editing, the line and its cursor are both placed through editingTextX, which keeps
 * the scroll offset they share.
 */
#include "platform/ui/UITextField.h"

#include "platform/NotificationCenter.h"
#include "platform/TextLayout.h"

#include <cairo.h>
#include "platform/ui/UIDrawing.h"

#include <algorithm>

namespace ui {

void UITextField::setText(std::string text)
{
    noteChange();
    m_text = std::move(text);
    // Comes after the text is stored, since the offset is clamped to the text the field holds at
    // that moment.
    setCursor(m_text.size());
    setNeedsDisplay();
}

void UITextField::setLeftView(UIViewPtr v)
{
    // The old view has to go here, because layout looks at the current one alone and would leave
    // it on screen. The new one is added by placeSideView at the next layout.
    if (m_leftView)
        m_leftView->removeFromSuperview();
    m_leftView = std::move(v);
    setNeedsLayout();
}

void UITextField::setRightView(UIViewPtr v)
{
    if (m_rightView)
        m_rightView->removeFromSuperview();
    m_rightView = std::move(v);
    setNeedsLayout();
}

bool UITextField::sideViewShown(const UIViewPtr& view, ViewMode mode) const
{
    return view
           && (mode == ViewMode::Always || (mode == ViewMode::WhileEditing && isEditing())
               || (mode == ViewMode::UnlessEditing && !isEditing()));
}

// A field 200 wide with a left view of 30 and a right view of 20 leaves 150 for the text, starting
// at 30. A view whose mode hides it takes no room.
Rect UITextField::textRectForBounds(Rect bounds) const
{
    const double left = sideViewShown(m_leftView, m_leftViewMode) ? m_leftView->frame().width() : 0;
    const double right = sideViewShown(m_rightView, m_rightViewMode) ? m_rightView->frame().width() : 0;
    return Rect(bounds.x() + left, bounds.y(), std::max(0.0, bounds.width() - left - right), bounds.height());
}

void UITextField::placeSideView(const UIViewPtr& view, ViewMode mode, bool atRight)
{
    if (!view)
        return;
    const bool show = sideViewShown(view, mode);
    // The superview is compared first so that repeated layouts neither add a view again nor remove
    // one that has been moved elsewhere.
    if (show && view->superview() != this) {
        addSubview(view);
    } else if (!show && view->superview() == this) {
        view->removeFromSuperview();
    }
    if (show) {
        Rect f = view->frame();
        const double x = atRight ? bounds().width() - f.width() : 0;
        view->setFrame(Rect(x, (bounds().height() - f.height()) / 2, f.width(), f.height()));
    }
}

void UITextField::layoutSubviews()
{
    placeSideView(m_leftView, m_leftViewMode, false);
    placeSideView(m_rightView, m_rightViewMode, true);
}

bool UITextField::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (m_delegate && !m_delegate->textFieldShouldBeginEditing(*this))
        return false;
    if (!UIControl::becomeFirstResponder())
        return false;
    // isEditing() has just changed, and side views may depend on it. Laying out now puts them in
    // place before the delegate and the event's targets run.
    setNeedsLayout();
    layoutIfNeeded();
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
    return true;
}

bool UITextField::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    // Given up before the layout and the calls below, so that they already see isEditing() as
    // false.
    UIControl::resignFirstResponder();
    setNeedsLayout();
    layoutIfNeeded();
    setNeedsDisplay();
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
    // Offsets are bytes, not characters. The text is replaced before changedText, which places the
    // cursor against the new text; observers come last and so find text and cursor in step.
    m_text.replace(location, length, replacement);
    changedText(location, replacement);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEventEditingChanged);
    platform::NotificationCenter::defaultCenter().post("UITextFieldTextDidChangeNotification", this);
}

bool UITextField::pressReturn()
{
    bool take = m_delegate ? m_delegate->textFieldShouldReturn(*this) : true;
    // Sent whatever the delegate answered; its answer decides the return value alone.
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
    style.alignment = m_alignment;
    Size s = platform::TextLayout::measure(m_placeholder, style);
    // The shadow is drawn first so that the letters lie over it.
    if (m_placeholderShadowColor)
        platform::TextLayout::draw(cr, m_placeholder, style,
                                   Point{rect.x() + m_placeholderShadowOffset.width,
                                         rect.midY() - s.height / 2 + m_placeholderShadowOffset.height},
                                   *m_placeholderShadowColor);
    platform::TextLayout::draw(cr, m_placeholder, style, Point{rect.x(), rect.midY() - s.height / 2},
                               m_placeholderColor.value_or(Color{0, 0, 0.1, 0.22}));
}

// A secure text gives one star for each byte, not each character, so it keeps the text's length
// and cursor() can be used on either string. A three-byte character shows as three stars.
std::string UITextField::shownText() const { return m_secure ? std::string(m_text.size(), '*') : m_text; }

// Gives the x at which the line begins and, though const, updates m_scroll on the way, so drawing
// the text and drawing the cursor agree.
double UITextField::editingTextX(Rect rect) const
{
    // The line is laid on one line however long: past the rect's width it
    // scrolls just as far as keeps the insertion point in sight.
    platform::TextStyle style;
    style.font = m_font;
    const double width = platform::TextLayout::measure(shownText(), style).width;
    const double room = std::max(0.0, rect.width() - kCursorWidth);
    if (width <= room) {
        // Once the line fits, the old offset is dropped and alignment alone places it.
        m_scroll = 0;
        switch (m_alignment) {
        case platform::TextAlignment::Left: return rect.x();
        case platform::TextAlignment::Center: return rect.x() + (room - width) / 2;
        case platform::TextAlignment::Right: return rect.x() + room - width;
        }
    }
    const double at = platform::TextLayout::caretRect(shownText(), style, cursor()).x();
    // Moves the offset no further than needed to show the caret. In a rect 102 wide the room is
    // 100; with a line of 250, a caret at 180 and no scroll yet, the range is 80 to 180, so the
    // offset becomes 80 and the caret lands at 100.
    m_scroll = std::clamp(m_scroll, at - room, at);
    // Keeps the line's end from leaving a gap at the right after text is deleted. The upper bound
    // is above zero here, since lines that fit have returned already.
    m_scroll = std::clamp(m_scroll, 0.0, width - room);
    return rect.x() - m_scroll;
}

void UITextField::drawTextInRect(cairo_t* cr, Rect rect)
{
    platform::TextStyle style;
    style.font = m_font;
    style.maxLines = 1;
    style.alignment = m_alignment;
    const std::string shown = shownText();
    // An edited line gets no maximum width, so it is laid out whole and the clip hides what runs
    // past the rect. Alignment then comes from editingTextX.
    if (isEditing()) {
        Size s = platform::TextLayout::measure(shown, style);
        cairo_save(cr);
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), rect.height());
        cairo_clip(cr);
        platform::TextLayout::draw(cr, shown, style, Point{editingTextX(rect), rect.midY() - s.height / 2},
                                   m_textColor);
        cairo_restore(cr);
        return;
    }
    style.maxWidth = rect.width();
    Size s = platform::TextLayout::measure(shown, style);
    platform::TextLayout::draw(cr, shown, style, Point{rect.x(), rect.midY() - s.height / 2}, m_textColor);
}

void UITextField::drawCursorInRect(cairo_t* cr, Rect rect)
{
    platform::TextStyle style;
    style.font = m_font;
    const Rect caret = platform::TextLayout::caretRect(shownText(), style, cursor());
    // Centred on the gap between two characters, kept inside the rect.
    const double x = std::clamp(editingTextX(rect) + caret.x() - kCursorWidth / 2, rect.x(),
                                std::max(rect.x(), rect.maxX() - kCursorWidth));
    const double lineTop = rect.midY() - platform::TextLayout::lineHeight(m_font) / 2;
    // With no text to measure, the font's line height centres the cursor.
    const double top = m_text.empty() ? lineTop : rect.midY() - platform::TextLayout::measure(shownText(), style).height / 2;
    const Color c = cursorColor();
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_rectangle(cr, x, top + caret.y(), kCursorWidth, caret.height());
    cairo_fill(cr);
    cairo_restore(cr);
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
    // Drawn last, over the text or the placeholder, so an empty field being edited shows both
    // placeholder and cursor.
    if (isEditing())
        drawCursorInRect(cr, editingRectForBounds(bounds()));
}

void UITextField::describe(std::string& out) const
{
    if (!m_text.empty())
        out += " text=\"" + (m_secure ? std::string(m_text.size(), '*') : m_text) + "\"";
    if (!m_placeholder.empty())
        out += " placeholder=\"" + m_placeholder + "\"";
    if (m_alignment == platform::TextAlignment::Center)
        out += " align=center";
    else if (m_alignment == platform::TextAlignment::Right)
        out += " align=right";
    if (isEditing())
        out += " editing";
    UIControl::describe(out);
}

} // namespace ui
