// Snapshots of the view tree for tests and for a person: the picture a user
// would see (cairo, pictures and Pango text included, animations at their
// presentation values on the main loop's clock) and a text dump of the
// visible views. Main thread only.
#pragma once

#include "platform/Image.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace ui {

class UIWindow;

// The view and its subviews in its bounds' size (a window: the screen), at
// scale pixels a point (a phone's screen shows 2).
platform::Image renderImage(UIView& view, double scale = 1);
// The same picture drawn into cr, the view's origin at cr's current origin
// (the caller scales or clips cr as it needs).
void drawInto(cairo_t* cr, UIView& view);
// What a redraw of part of the screen draws: a view's own drawing (shadow,
// background, content, border) only where drawsSelf, its subviews only
// where visitsSubviews. A view neither visited nor drawn is skipped whole.
class DrawFilter {
public:
    virtual ~DrawFilter() = default;
    virtual bool visits(const UIView& view) const = 0;
    virtual bool drawsSelf(const UIView& view) const = 0;
};
// drawInto, drawing only what the filter lets through.
void drawInto(cairo_t* cr, UIView& view, const DrawFilter& filter);

// Groups (offscreen surfaces the size of the clip) drawing has pushed for a
// view's alpha or mask, over all draws.
uint64_t groupsPushed();

// renderImage written as PNG; false when the file cannot be written.
bool renderPng(UIView& view, const std::filesystem::path& path);

// One line per visible view, indented two spaces per level: class, tag
// (when set), frame, alpha (when below 1), then text, image name and state.
// Pending layouts are done first, as drawing does.
std::string dumpTree(const UIView& view);

} // namespace ui
