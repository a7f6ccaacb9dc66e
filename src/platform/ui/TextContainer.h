// An attributed text laid out once for a width with Pango: its height and
// width, where each attachment sits, which link a point falls on, and the
// drawing of it (a pressed link in another colour). Characters U+0002 stay
// in the text but take no room and draw nothing. Made, laid out and drawn on
// the main thread; the layout is built ahead so that showing it again (a row
// scrolled back) lays nothing out. Not for plain one-font text: TextLayout.
#pragma once

#include "platform/TextLayout.h"
#include "platform/ui/NSAttributedString.h"

#include <cstdint>
#include <memory>

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;

namespace ui {

class TextContainer {
public:
    explicit TextContainer(NSAttributedString text);
    ~TextContainer();
    TextContainer(const TextContainer&) = delete;
    TextContainer& operator=(const TextContainer&) = delete;

    NSAttributedString& attributedText() { return m_text; }
    const NSAttributedString& attributedText() const { return m_text; }
    // Extra points between lines.
    double linesSpacing() const { return m_lineSpacing; }
    void setLinesSpacing(double spacing) { m_lineSpacing = std::isfinite(spacing) ? std::max(0.0, spacing) : 0; }

    // Lays the text out in lines no wider than width (text changed after
    // this needs a new layout).
    void layoutForWidth(double width);
    // Names what the container draws, unlike any other container's or its
    // own before: a new layout takes a new one. A view keeping the drawn
    // pixels keys them by it, since the text may change in place.
    uint64_t revision() const { return m_revision; }
    double textWidth() const { return m_size.width; }
    double textHeight() const { return m_size.height; }
    Size textSize() const { return m_size; }
    // Where a label shows the laid-out text in rect: aligned across as
    // asked (no wider than rect) and centred down.
    Rect placedIn(Rect rect, platform::TextAlignment alignment) const;

    // The rect (layout coordinates, top-left of the text at 0,0) of each
    // attachment run, by its index in the string's runs.
    const std::vector<std::pair<size_t, Rect>>& attachmentRects() const { return m_attachments; }
    // The index of the link run under the point, when it falls on the glyphs
    // of a link.
    std::optional<size_t> linkRunAt(Point p) const;
    // Draws the text at origin; the link run `pressed` in pressedColor.
    // draws(): how many times any container drew its glyphs (main thread).
    static uint64_t draws();
    void draw(cairo_t* cr, Point origin, std::optional<size_t> pressed = {},
              std::optional<Color> pressedColor = {}) const;

private:
    void applyAttributes(std::optional<size_t> pressed, std::optional<Color> pressedColor) const;

    NSAttributedString m_text;
    double m_lineSpacing = 0;
    PangoLayout* m_layout = nullptr;
    uint64_t m_revision;
    Size m_size;
    std::vector<std::pair<size_t, Rect>> m_attachments;
};

} // namespace ui
