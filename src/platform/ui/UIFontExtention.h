// The application's fonts by role and size: the number display font, the
// system font, the three weight-named fonts (all the plain system font) and
// Helvetica. Stateless; any thread.
#pragma once

#include "platform/Font.h"

namespace Extention {

// The number display font: the face the bundle carries as "NumberFont.ttf"
// (or ".otf"), else the family "DIN Alternate", which fontconfig replaces
// with its nearest installed face.
platform::Font numberFontWithSize(double size);
platform::Font defaultFontWithSize(double size);
platform::Font pingfangMFontWithSize(double size);
platform::Font pingfangRFontWithSize(double size);
platform::Font pingfangLFontWithSize(double size);
platform::Font helRFontWithSize(double size);

} // namespace Extention
