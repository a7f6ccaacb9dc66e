// Whether a frame shown is what a whole drawing of the same windows gives.
// Cairo rasterises an antialiased edge (a rotated border) drawn through a
// clip of several rectangles a little differently: such edge pixels may
// differ slightly, a handful of them, never a shape or a colour. Any thread,
// on frames it owns.
#pragma once

#include "platform/ui/DesktopCanvas.h"

#include <cstdint>
#include <string>

namespace ui {

struct FrameDifference {
    bool same = true;
    std::string why;            // what differs, when it is not the same
    DesktopCanvas::Area where;  // the pixels that differ plainly, when any
};

// shown: 32-bit pixels as the canvas keeps them (alpha, red, green, blue from
// the top byte down), the whole drawing's size, rows stride bytes apart.
FrameDifference differenceFromWholeDrawing(const uint8_t* shown, int stride, const DesktopCanvas& whole);

} // namespace ui
