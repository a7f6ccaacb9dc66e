/*
 * Edits and draws text over several lines, wrapped to the bounds less the inset. Drawing, the
 * caret and moves along lines share textStyle(), so they agree on where lines break. Typing and
 * the return key both end in changeText, where the delegate may refuse the change.
 */
#include "platform/ui/UITextView.h"

#include "platform/NotificationCenter.h"
#include "platform/TextLayout.h"

#include <cairo.h>

#include <algorithm>

namespace ui {

void UITextView::setText(const std::string& text)
{
    noteChange();
    m_text = text;
    setCursor(m_text.size());
    setNeedsDisplay();
}

platform::TextStyle UITextView::textStyle() const
{
    platform::TextStyle style;
    style.font = m_font;
    // Bounds 100 wide with insets of 8 at each side wrap at 84. The floor of 1 keeps the width
    // positive when the insets use up the bounds.
    style.maxWidth = std::max(1.0, m_inset.apply(bounds()).width());
    return style;
}

size_t UITextView::cursorOnLine(size_t cursor, CursorMove move, double column) const
{
    using platform::TextLayout;
    switch (move) {
    case CursorMove::LineStart: return TextLayout::moveOnLines(m_text, textStyle(), cursor, TextLayout::LineMove::Start, 0);
    case CursorMove::LineEnd: return TextLayout::moveOnLines(m_text, textStyle(), cursor, TextLayout::LineMove::End, 0);
    case CursorMove::LineUp: return TextLayout::moveOnLines(m_text, textStyle(), cursor, TextLayout::LineMove::Up, column);
    case CursorMove::LineDown:
        return TextLayout::moveOnLines(m_text, textStyle(), cursor, TextLayout::LineMove::Down, column);
    default: return cursor;
    }
}

// Measured from the start of the laid-out text, without the inset, as is the column cursorOnLine
// passes on.
double UITextView::cursorColumn(size_t cursor) const
{
    return platform::TextLayout::caretRect(m_text, textStyle(), cursor).x();
}

bool UITextView::becomeFirstResponder()
{
    if (isFirstResponder())
        return true;
    if (m_delegate && !m_delegate->textViewShouldBeginEditing(*this))
        return false;
    if (!UIView::becomeFirstResponder())
        return false;
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textViewDidBeginEditing(*this);
    return true;
}

bool UITextView::resignFirstResponder()
{
    if (!isFirstResponder())
        return true;
    UIView::resignFirstResponder();
    setNeedsDisplay();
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
    // Needs the new text in place, since the cursor is clamped to it, and comes before the
    // delegate and observers, who may read it.
    changedText(location, replacement);
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->textViewDidChange(*this);
    platform::NotificationCenter::defaultCenter().post("UITextViewTextDidChangeNotification", this);
}

bool UITextView::pressReturn()
{
    // Goes the way of typed text, so the delegate can refuse the line break; the key counts as
    // taken either way.
    insertText("\n");
    return true;
}

void UITextView::drawRect(cairo_t* cr, Rect)
{
    const Rect r = m_inset.apply(bounds());
    const platform::TextStyle style = textStyle();
    if (!m_text.empty())
        platform::TextLayout::draw(cr, m_text, style, r.origin, m_textColor);
    if (!isFirstResponder())
        return;
    const Rect caret = platform::TextLayout::caretRect(m_text, style, cursor());
    // Centres the cursor on the caret's x but keeps it inside the inset rect; the inner max keeps
    // the bounds in order if that rect is narrower than the cursor.
    const double x = std::clamp(r.x() + caret.x() - kCursorWidth / 2, r.x(), std::max(r.x(), r.maxX() - kCursorWidth));
    const Color c = cursorColor();
    cairo_save(cr);
    cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha);
    cairo_rectangle(cr, x, r.y() + caret.y(), kCursorWidth, caret.height());
    cairo_fill(cr);
    cairo_restore(cr);
}

// A negative inset lets text reach outside the bounds, so a top of -10 gives an outset of 10 while
// a top of 8 gives 0. The right side has the cursor's width added in each case.
EdgeInsets UITextView::drawingOutsets() const
{
    return EdgeInsets{std::max(0.0, -m_inset.top), std::max(0.0, -m_inset.left),
                      std::max(0.0, -m_inset.bottom), std::max(0.0, -m_inset.right) + kCursorWidth};
}

void UITextView::describe(std::string& out) const
{
    if (!m_text.empty())
        out += " text=\"" + m_text + "\"";
    if (isFirstResponder())
        out += " editing";
}

} // namespace ui
