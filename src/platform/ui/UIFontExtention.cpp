/*
 * Chooses a font for each role at the caller's size, from a bundled file, a family name or the
 * system font. The number font searches the bundle on each call and keeps no result.
 */
#include "platform/ui/UIFontExtention.h"

#include "platform/Bundle.h"

namespace Extention {

platform::Font numberFontWithSize(double size)
{
    // The ttf is tried first and wins when both are there.
    for (const char* ext : {"ttf", "otf"})
        if (auto path = platform::Bundle::main().pathForResource("NumberFont", ext))
            return platform::Font{{}, *path, size, false, 0};
    return platform::Font::named("DIN Alternate", size);
}

platform::Font defaultFontWithSize(double size) { return platform::Font::systemFont(size); }
platform::Font pingfangMFontWithSize(double size) { return platform::Font::systemFont(size); }
platform::Font pingfangRFontWithSize(double size) { return platform::Font::systemFont(size); }
platform::Font pingfangLFontWithSize(double size) { return platform::Font::systemFont(size); }
platform::Font helRFontWithSize(double size) { return platform::Font::named("Helvetica", size); }

} // namespace Extention
