// The three picture helpers the screens build their views with: a bundle
// picture made stretchable about its centre, a picture redrawn at another
// size, and a picture of one plain colour. Pictures are made at scale factor 1
// (a point is a pixel). No state, no lock; screens call them on the main
// thread while they build their views.
#pragma once

#include "platform/Bundle.h"
#include "platform/Image.h"

#include <optional>
#include <string_view>

namespace WQExtention {

// The picture "<name>.png" (or the name as given when it has an extension) of
// the bundle, with left and top caps of half its width and height cut to whole
// points (25 x 31 gives 12 and 15); nothing when the bundle holds no such
// readable picture.
std::optional<platform::Image> stretchableImageNamed(std::string_view name,
                                                     platform::Bundle& bundle = platform::Bundle::main());

// A new picture of exactly width x height points holding the image drawn into
// the whole rectangle (the aspect ratio is not kept). Fractions of a point
// round up; a size of zero, below zero or not a number gives an empty picture.
platform::Image scaledToSize(const platform::Image& image, double width, double height);

// A new picture of width x height points filled completely with the colour
// (alpha included: the picture is not opaque).
platform::Image imageWithColor(const platform::Color& color, double width, double height);

} // namespace WQExtention
