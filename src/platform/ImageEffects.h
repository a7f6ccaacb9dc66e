// The blur effect of frosted placeholders: a picture box-blurred three times
// (close to a gaussian of the given radius), its colours saturated by a
// factor and a tint laid over it; where a mask is given, only the parts under
// the mask's opaque pixels are blurred and the rest shows the original. A
// pure function of its inputs; any thread. It is not for live video: a large
// picture costs milliseconds.
#pragma once

#include "platform/Image.h"

#include <optional>

namespace platform::ImageEffects {

// radius in pixels (0 or less: no blur); tint drawn over the blurred picture
// with its own alpha (none when absent); saturationDeltaFactor 1 keeps the
// colours, 0 turns them grey, above 1 strengthens them. A mask of another
// size is stretched over the picture. An empty picture gives an empty one.
Image applyBlur(const Image& image, double radius, std::optional<Color> tint, double saturationDeltaFactor,
                const Image* mask = nullptr);

} // namespace platform::ImageEffects
