/*
 * Moves an insertion point through UTF-8 text and turns typing and deleting into byte ranges.
 * Offsets are brought to a character's start before use, and edits go to the input's changeText,
 * which makes or refuses them.
 */
#include "platform/ui/UITextInput.h"

#include <algorithm>

namespace ui {

namespace {

// True for bytes of the form 10xxxxxx. In "é", C3 A9, the first byte gives C0 and starts a
// character; the second gives 80 and continues it.
bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the character the offset falls in.
size_t characterStart(const std::string& text, size_t offset)
{
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && continues(text[offset]))
        --offset;
    return offset;
}

size_t nextCharacter(const std::string& text, size_t offset)
{
    if (offset >= text.size())
        return text.size();
    ++offset;
    while (offset < text.size() && continues(text[offset]))
        ++offset;
    return offset;
}

size_t previousCharacter(const std::string& text, size_t offset)
{
    // In "aé" offset 3 steps to 2, inside the "é", and then back to its start at 1.
    return offset == 0 ? 0 : characterStart(text, offset - 1);
}

} // namespace

// Checked again on reading, as the text may have become shorter since the offset was stored.
size_t UITextInput::cursor() const { return characterStart(editedText(), m_cursor); }

void UITextInput::placeCursor(size_t offset)
{
    m_column.reset();
    m_cursor = characterStart(editedText(), offset);
    cursorMoved();
}

void UITextInput::setCursor(size_t offset) { placeCursor(offset); }

void UITextInput::moveCursor(CursorMove move)
{
    const std::string& text = editedText();
    const size_t at = cursor();
    switch (move) {
    case CursorMove::Left: placeCursor(previousCharacter(text, at)); break;
    case CursorMove::Right: placeCursor(nextCharacter(text, at)); break;
    case CursorMove::LineStart:
    case CursorMove::LineEnd: placeCursor(cursorOnLine(at, move, 0)); break;
    case CursorMove::LineUp:
    case CursorMove::LineDown: {
        const double column = m_column.value_or(cursorColumn(at));
        placeCursor(cursorOnLine(at, move, column));
        // Set after placeCursor, which clears it. Repeated moves up or down thus keep the first
        // column, even past a short line, until another move or an edit.
        m_column = column;
        break;
    }
    }
}

size_t UITextInput::cursorOnLine(size_t cursor, CursorMove move, double) const
{
    switch (move) {
    case CursorMove::LineStart: return 0;
    case CursorMove::LineEnd: return editedText().size();
    default: return cursor;
    }
}

void UITextInput::insertText(const std::string& text)
{
    const size_t at = cursor();
    changeText(at, 0, text);
}

void UITextInput::deleteBackward()
{
    const size_t at = cursor();
    if (at == 0)
        return;
    const size_t from = previousCharacter(editedText(), at);
    changeText(from, at - from, "");
}

void UITextInput::deleteForward()
{
    const size_t at = cursor();
    const size_t to = nextCharacter(editedText(), at);
    if (to == at)
        return;
    changeText(at, to - at, "");
}

} // namespace ui
