// Whether two canvases hold the same frame, a channel of a pixel allowed to
// round one level apart: a picture put back from what was kept goes through
// pixman's paths of its own (a clipped copy, text laid over its shadow first),
// which may round a half-clear pixel differently from drawing afresh. Nothing
// more may differ.
#pragma once

#include "platform/ui/DesktopCanvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace test_support {

inline ::testing::AssertionResult sameCanvas(const ui::DesktopCanvas& a, const ui::DesktopCanvas& b)
{
    for (int y = 0; y < a.pixelHeight(); ++y) {
        const auto* ra = reinterpret_cast<const uint32_t*>(a.pixels() + size_t(y) * a.stride());
        const auto* rb = reinterpret_cast<const uint32_t*>(b.pixels() + size_t(y) * b.stride());
        for (int x = 0; x < a.pixelWidth(); ++x)
            for (int shift = 0; shift < 32; shift += 8)
                if (std::abs(int((ra[x] >> shift) & 0xFF) - int((rb[x] >> shift) & 0xFF)) > 1)
                    return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex
                                                         << ra[x] << ", drawn afresh " << rb[x];
    }
    return ::testing::AssertionSuccess();
}

} // namespace test_support
