// Lays a UTF-8 text out with Pango (HarfBuzz shaping, fontconfig fallback for
// CJK and emoji, Unicode line breaking) and either measures it or draws it
// with cairo, so that what a label measures is exactly what it draws. One
// Pango context serves the process; calls from any thread are serialised.
// Not for rich text: one font, one colour per call.
#pragma once

#include "platform/Font.h"
#include "platform/Geometry.h"
#include "platform/Image.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <string_view>

typedef struct _cairo cairo_t;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;

namespace platform {

enum class TextAlignment { Left, Center, Right };

struct TextStyle {
    static constexpr double unlimited = std::numeric_limits<double>::max();

    Font font;
    // Wrap width; unlimited lays each paragraph on one line.
    double maxWidth = unlimited;
    // Lines past this height are dropped, but the first line always stays.
    double maxHeight = unlimited;
    // 0: no limit on the number of lines.
    int maxLines = 0;
    TextAlignment alignment = TextAlignment::Left;
    // An ellipsis ends the last line kept when the text does not fit.
    bool truncateTail = false;
};

class TextLayout {
public:
    // Width of the widest line kept and height of the lines kept. A line's
    // width never counts past maxWidth (spaces at a wrap do not count). An
    // empty text is 0 x 0. Throws FontError when the font cannot be found.
    static Size measure(std::string_view utf8, const TextStyle& style);

    // Draws the lines measure() keeps, their box's top-left at origin, in the
    // given colour. stroke: the glyph outlines are stroked with lineWidth
    // instead of filled (outlined labels).
    static void draw(cairo_t* cr, std::string_view utf8, const TextStyle& style, Point origin, const Color& color,
                     bool stroke = false, double lineWidth = 1);

    // The insertion point before the byte at index (a character's start) in
    // the lines draw() lays out: its x, and the top and height of its line,
    // from the layout's top-left as draw() places it.
    static Rect caretRect(std::string_view utf8, const TextStyle& style, size_t index);
    enum class LineMove { Start, End, Up, Down };
    // Where the insertion point at index goes: to the start or the end of
    // its line, or to the character nearest x on the line above or below
    // (the text's start above the first line, its end below the last).
    static size_t moveOnLines(std::string_view utf8, const TextStyle& style, size_t index, LineMove move, double x);

    // The font's line height in points (ascent + descent of its metrics).
    static double lineHeight(const Font& font);

    // Texts laid out so far, here and by rich text (noteLayout), from any
    // thread: what keeping a drawn text saves is counted in these.
    static uint64_t layoutsMade();
    static void noteLayout();

    // Rich text builds its own Pango layouts on the shared context, with the
    // same fonts and options: hold the lock while making or using one.
    static std::unique_lock<std::mutex> lockPango();
    static PangoContext* pangoContext();
    // A new description of the font (free it with
    // pango_font_description_free); under the lock. Throws FontError.
    static PangoFontDescription* fontDescription(const Font& font);
};

} // namespace platform
