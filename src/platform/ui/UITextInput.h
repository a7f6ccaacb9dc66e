// What a first responder that takes typing offers the event driver: an
// insertion point moved by characters and lines, text inserted there, the
// character before or after it deleted, the return key. The editing of the
// UTF-8 text is shared here; each kind of input keeps its text, lays out its
// lines, asks its own delegate and tells its own observers. Main thread only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <cstddef>
#include <optional>
#include <string>

namespace ui {

class UITextInput {
public:
    enum class CursorMove { Left, Right, LineStart, LineEnd, LineUp, LineDown };

    virtual ~UITextInput() = default;
    void insertText(const std::string& text);
    // The whole character (all the bytes of its UTF-8 sequence) before the
    // insertion point, or after it.
    void deleteBackward();
    void deleteForward();
    // The return key; answers whether the input took it.
    virtual bool pressReturn() = 0;

    // The insertion point: a byte offset into the text, always at the start
    // of a character (or the text's end). A new text puts it at the end.
    size_t cursor() const;
    // Put at the start of the character the offset falls in.
    void setCursor(size_t offset);
    void moveCursor(CursorMove move);

    // The insertion point is drawn a thin line of this colour.
    static Color cursorColor() { return rgb(0, 122, 255); }
    static constexpr double kCursorWidth = 2;

protected:
    virtual const std::string& editedText() const = 0;
    // A change of the bytes [location, location + length), both within the
    // text; the input may refuse it (its delegate says no). One it makes
    // calls changedText before it tells anyone.
    virtual void changeText(size_t location, size_t length, const std::string& replacement) = 0;
    // The insertion point goes behind the replacement.
    void changedText(size_t location, const std::string& replacement) { placeCursor(location + replacement.size()); }
    // Where a move along the lines takes the point, the column (an x of the
    // input's layout) kept across moves up and down. One line by default:
    // its ends, and nowhere up or down.
    virtual size_t cursorOnLine(size_t cursor, CursorMove move, double column) const;
    // Its x, for the column a move up or down keeps.
    virtual double cursorColumn(size_t) const { return 0; }
    // The point moved: the input draws it anew.
    virtual void cursorMoved() {}

private:
    void placeCursor(size_t offset);

    size_t m_cursor = 0;
    // While the point goes up and down, the column it started from.
    std::optional<double> m_column;
};

} // namespace ui
