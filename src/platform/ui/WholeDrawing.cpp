/*
 * Compares two buffers of 32-bit pixels channel by channel and answers whether they match, why
 * not, and where. A channel more than 32 off fails the frame at that pixel, yet the scan goes on
 * so that the rectangle covers the whole frame; smaller differences are counted and judged at the
 * end. The size is read from whole alone, so shown must hold that many rows and columns.
 */
#include "platform/ui/WholeDrawing.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace ui {

namespace {

// A channel further off than this is another colour, not an edge's rounding.
constexpr int kPlainlyOff = 32;
// Of every this many pixels, one may be a little off (antialiased edges).
constexpr int kSlightShare = 1000;

int worstChannel(uint32_t a, uint32_t b, int bits)
{
    int worst = 0;
    for (int shift = 0; shift < bits; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

} // namespace

FrameDifference differenceFromWholeDrawing(const uint8_t* shown, int stride, const DesktopCanvas& whole)
{
    FrameDifference result;
    const int width = whole.pixelWidth(), height = whole.pixelHeight();
    int slight = 0;
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(shown + size_t(y) * stride);
        const auto* b = reinterpret_cast<const uint32_t*>(whole.pixels() + size_t(y) * whole.stride());
        for (int x = 0; x < width; ++x) {
            const int worst = worstChannel(a[x], b[x], 32);
            if (worst > kPlainlyOff && result.same) {
                std::ostringstream why;
                why << "pixel " << x << "," << y << " is " << std::hex << a[x] << ", a whole redraw makes it "
                    << b[x];
                result.same = false;
                result.why = why.str();
            }
            // Plainly different pixels are counted too; the count is read only while same still
            // holds.
            slight += worst > 1;
            // 24 bits leave out the top byte, alpha. The rectangle can thus be set while same
            // stays true, and stays unset when alpha alone differs.
            if (worstChannel(a[x], b[x], 24) > 1)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (x1 >= 0)
        result.where = DesktopCanvas::Area{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    // At 800 by 600, 480 slight pixels pass and 481 fail; under 1000 pixels the quotient is 0 and
    // one fails.
    if (result.same && slight > width * height / kSlightShare) {
        result.same = false;
        result.why = std::to_string(slight) + " pixels differ slightly from a whole redraw's";
    }
    return result;
}

} // namespace ui
