// The empty state of a list: a picture with a line of text, its top 165
// points below the list's top, horizontally centred. Shares the tag of the
// tap-able empty state, so a list holds at most one of either. Main thread
// only.
#pragma once

#include "platform/ui/UIScrollView.h"

#include <string>

namespace WQExtension {

// Adds the empty state when display is set (nothing when one is there),
// removes it when not. A picture the bundle lacks shows as an empty one.
void zovuNoFocusResult(ui::UIScrollView& list, bool display, const std::string& text,
                       const std::string& imageName = "nofollow");

} // namespace WQExtension
