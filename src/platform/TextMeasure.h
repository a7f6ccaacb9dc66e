// Measures the box a UTF-8 text takes when laid out in a font with word
// wrapping, as labels size themselves. FreeType does the glyph metrics; faces
// are opened once and kept. Any thread (calls are serialised inside).
#pragma once

#include "platform/Font.h"
#include "platform/Geometry.h"

#include <limits>
#include <string_view>

namespace platform {

class TextMeasure {
public:
    static constexpr double unlimited = std::numeric_limits<double>::max();

    // Width of the widest line and height of the lines laid out, unrounded.
    // Lines break at "\n", "\r", "\r\n", U+2028 and U+2029 (a break at the very
    // end adds no line), and wrap at maxWidth: after spaces, around CJK
    // characters and emoji, and inside a word only when the word alone is
    // wider than maxWidth. Spaces where a line wraps do not count; at the end
    // of a paragraph they count up to maxWidth. Lines
    // past maxHeight are dropped, but the first line always counts. Each line
    // is the font's line height (ascender + descender + line gap). Characters
    // the face lacks measure as its missing-glyph box; invisible format
    // characters measure zero. An empty text is 0 x 0.
    // Throws FontError when the font cannot be found or opened.
    static Size boundingSize(std::string_view utf8, const Font& font,
                             double maxWidth = unlimited, double maxHeight = unlimited);

    // The font's line height in points.
    static double lineHeight(const Font& font);
};

} // namespace platform
