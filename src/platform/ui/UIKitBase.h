// Shared names of the UI kit: geometry and colour aliases, the enums the
// controls and views take, and the main-thread check every view mutator runs
// in debug builds. The kit lives on the main loop (platform/MainLoop.h) and is
// driven headless: nothing here opens a display.
#pragma once

#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/MainLoop.h"

#include <cassert>
#include <cstdint>
#include <string_view>
#include <memory>
#include <optional>

namespace ui {

using platform::AffineTransform;
using platform::Color;
using platform::EdgeInsets;
using platform::Point;
using platform::Rect;
using platform::Size;

// A colour from 0..255 components and an alpha from 0..1.
inline Color rgb(double r, double g, double b, double alpha = 1) { return Color{r / 255, g / 255, b / 255, alpha}; }
inline Color whiteColor() { return Color{1, 1, 1, 1}; }
inline Color blackColor() { return Color{0, 0, 0, 1}; }
inline Color clearColor() { return Color{0, 0, 0, 0}; }
inline Color grayColor() { return Color{0.5, 0.5, 0.5, 1}; }
inline Color lightGrayColor() { return Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
inline Color yellowColor() { return Color{1, 1, 0, 1}; }
inline Color redColor() { return Color{1, 0, 0, 1}; }
inline Color withAlpha(Color c, double alpha) { c.alpha = alpha; return c; }
inline bool sameColor(const Color& a, const Color& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

enum class ContentMode { ScaleToFill = 0, ScaleAspectFit = 1, ScaleAspectFill = 2, Redraw = 3, Center = 4,
                         Top = 5, Bottom = 6, Left = 7, Right = 8 };

// Control states as the platform's bit mask.
enum ControlState : unsigned { ControlStateNormal = 0, ControlStateHighlighted = 1, ControlStateDisabled = 2,
                               ControlStateSelected = 4 };
// Control events as the platform's bit mask (touch up inside is 64).
enum ControlEvents : unsigned { ControlEventTouchDown = 1, ControlEventTouchUpInside = 1 << 6,
                                ControlEventTouchUpOutside = 1 << 7, ControlEventValueChanged = 1 << 12,
                                ControlEventEditingDidBegin = 1 << 16, ControlEventEditingChanged = 1 << 17,
                                ControlEventEditingDidEnd = 1 << 18, ControlEventEditingDidEndOnExit = 1 << 19 };

enum class HorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class VerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

// Autoresizing mask bits (flexible left, width, right, top, height, bottom).
enum Autoresizing : unsigned { FlexibleLeftMargin = 1, FlexibleWidth = 2, FlexibleRightMargin = 4,
                               FlexibleTopMargin = 8, FlexibleHeight = 16, FlexibleBottomMargin = 32 };

// The tag of a view or alert named by a fixed string ("lineTag",
// "BRISEL_LIVE_LOADING"): a stable 64-bit FNV-1a hash of its UTF-8 bytes,
// kept positive.
inline int64_t stringTag(std::string_view text)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return int64_t(h & 0x7FFFFFFFFFFFFFFFull);
}

// The main screen of the headless device, in points (scale factor 1). Any
// thread may read it.
Rect mainScreenBounds();
void setMainScreenBounds(Rect bounds);

// Views, controllers and the application are main-thread objects.
#ifndef NDEBUG
#define UIKIT_ASSERT_MAIN() assert(::platform::isMainThread() && "UI kit used off the main thread")
#else
#define UIKIT_ASSERT_MAIN() ((void)0)
#endif

} // namespace ui
