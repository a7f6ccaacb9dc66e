// A text's drawing (a label's, a chat line's) kept as device pixels while
// what it shows stands, and put back instead of laying the text out and
// drawing its glyphs again. A holder that moves, by whole pixels or not,
// keeps its pixels: they are put back on the nearest whole pixel of where it
// is. Made, drawn and destroyed on the main thread.
#pragma once

#include "platform/ui/KeptSurface.h"

#include <cstddef>
#include <functional>

namespace ui {

class KeptText {
public:
    // All the texts' pictures together stay within this many bytes, the
    // least recently drawn given up first; one larger than a quarter of it
    // is drawn straight.
    static constexpr size_t kBudget = size_t(24) << 20;
    static size_t keptBytes();

    KeptText();
    KeptText(const KeptText&) = delete;
    KeptText& operator=(const KeptText&) = delete;

    // Draws the text through paint (which draws at the context's matrix)
    // or from what was kept. sameLook: the holder shows what it showed at
    // the last draw. A look is kept once drawn twice (at the same scale):
    // a text that changes at every frame is drawn straight, as making a
    // picture each time would cost more.
    void draw(cairo_t* cr, bool sameLook, const std::function<void(cairo_t*)>& paint);

private:
    KeptSurface m_picture;
    bool m_straight = false;  // too large to keep
    // The device matrix's scale and skew, and the fraction of a pixel the
    // picture was drawn at.
    double m_xx = 0, m_yx = 0, m_xy = 0, m_yy = 0;
    double m_fx = 0, m_fy = 0;
};

} // namespace ui
