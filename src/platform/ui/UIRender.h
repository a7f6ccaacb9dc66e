// Snapshots of the view tree for tests and for a person: the picture a user
// would see (cairo, pictures and Pango text included, animations at their
// presentation values on the main loop's clock) and a text dump of the
// visible views. Main thread only.
#pragma once

#include "platform/Image.h"
#include "platform/ui/UIView.h"

#include <filesystem>
#include <string>

namespace ui {

class UIWindow;

// The view and its subviews in its bounds' size (a window: the screen).
platform::Image renderImage(UIView& view);
// The same picture drawn into cr, the view's origin at cr's current origin
// (the caller scales or clips cr as it needs).
void drawInto(cairo_t* cr, UIView& view);
// renderImage written as PNG; false when the file cannot be written.
bool renderPng(UIView& view, const std::filesystem::path& path);

// One line per visible view, indented two spaces per level: class, tag
// (when set), frame, alpha (when below 1), then text, image name and state.
// Pending layouts are done first, as drawing does.
std::string dumpTree(const UIView& view);

} // namespace ui
