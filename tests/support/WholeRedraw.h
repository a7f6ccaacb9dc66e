// Whether a canvas's frame is what a whole redraw of the windows gives.
// Cairo rasterises an antialiased edge (a rotated border) drawn through a
// clip of several rectangles a little differently: such edge pixels may
// differ slightly, a handful of them, never a shape or a colour.
#pragma once

#include "platform/ui/DesktopCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace test_support {

inline ::testing::AssertionResult sameAsWholeRedraw(const ui::DesktopCanvas& canvas, const ui::DesktopCanvas& whole)
{
    int slight = 0;
    for (int y = 0; y < canvas.pixelHeight(); ++y) {
        const auto* a = reinterpret_cast<const uint32_t*>(canvas.pixels() + size_t(y) * canvas.stride());
        const auto* b = reinterpret_cast<const uint32_t*>(whole.pixels() + size_t(y) * whole.stride());
        for (int x = 0; x < canvas.pixelWidth(); ++x) {
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8)
                worst = std::max(worst, std::abs(int((a[x] >> shift) & 0xFF) - int((b[x] >> shift) & 0xFF)));
            if (worst > 32)
                return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << a[x]
                                                     << ", a whole redraw makes it " << b[x];
            slight += worst > 1;
        }
    }
    if (slight > canvas.pixelWidth() * canvas.pixelHeight() / 1000)
        return ::testing::AssertionFailure() << slight << " pixels differ slightly from a whole redraw's";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult sameAsWholeRedraw(const ui::DesktopCanvas& canvas,
                                                    const std::vector<ui::UIWindow*>& windows)
{
    ui::DesktopCanvas whole(canvas.points(), canvas.scale());
    whole.draw(windows);
    return sameAsWholeRedraw(canvas, whole);
}

} // namespace test_support
