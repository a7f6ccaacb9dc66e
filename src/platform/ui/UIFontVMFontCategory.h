// The application's fixed text sizes. Only maxBoldFont carries a weight; the
// other "Bold" sizes are the plain system font, as the screens were drawn
// with them. Stateless; any thread.
#pragma once

#include "platform/Font.h"

namespace VMFontCategory {

inline platform::Font maxFont() { return platform::Font::systemFont(16); }
inline platform::Font middleFont() { return platform::Font::systemFont(14); }
inline platform::Font minFont() { return platform::Font::systemFont(12); }
inline platform::Font minMinFont() { return platform::Font::systemFont(10); }
inline platform::Font maxmaxBoldFont() { return platform::Font::systemFont(18); }
inline platform::Font maxBoldFont() { return platform::Font{{}, {}, 16, false, 0.1}; }
inline platform::Font middleBoldFont() { return platform::Font::systemFont(14); }
inline platform::Font minBoldFont() { return platform::Font::systemFont(12); }
inline platform::Font minMinBoldFont() { return platform::Font::systemFont(10); }

} // namespace VMFontCategory
