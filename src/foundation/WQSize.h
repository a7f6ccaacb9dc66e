// Label sizes of the general kit: a text measured with word wrapping at a
// fixed width, or on unwrapped lines under a fixed height, rounded as the
// screens lay labels out. Any thread.
#pragma once

#include "platform/Font.h"
#include "platform/Geometry.h"

#include <string_view>

namespace WQSize {

// The width is the measured width cut to a whole point plus one, the height
// the measured height cut to a whole point; an empty text gives 1 x 0.
// Both throw platform::FontError when no font can be found.

// Wrapped at `width`, height unlimited.
platform::Size sizeWithFontByWidth(std::string_view text, const platform::Font& font, double width);
// Width unlimited (lines break only at line breaks), at most `height` tall.
platform::Size sizeWithFontByHeight(std::string_view text, const platform::Font& font, double height);

} // namespace WQSize
