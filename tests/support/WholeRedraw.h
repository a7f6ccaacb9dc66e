// Whether a canvas's frame is what a whole redraw of the windows gives, as
// the kit tells it (a few antialiased edge pixels may differ slightly).
#pragma once

#include "platform/ui/DesktopCanvas.h"
#include "platform/ui/WholeDrawing.h"

#include <gtest/gtest.h>

#include <vector>

namespace test_support {

inline ::testing::AssertionResult sameAsWholeRedraw(const ui::DesktopCanvas& canvas, const ui::DesktopCanvas& whole)
{
    const ui::FrameDifference difference = ui::differenceFromWholeDrawing(canvas.pixels(), canvas.stride(), whole);
    if (!difference.same)
        return ::testing::AssertionFailure() << difference.why;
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
