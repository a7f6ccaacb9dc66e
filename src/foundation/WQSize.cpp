#include "foundation/WQSize.h"

#include "platform/TextLayout.h"

#include <cmath>

namespace WQSize {

namespace {

platform::Size labelSize(platform::Size measured)
{
    return platform::Size{std::floor(measured.width) + 1, std::floor(measured.height)};
}

} // namespace

// Measured by the same layout that draws labels, so a label sized by these
// answers holds exactly what it shows.
platform::Size sizeWithFontByWidth(std::string_view text, const platform::Font& font, double width)
{
    platform::TextStyle style{font};
    style.maxWidth = width;
    return labelSize(platform::TextLayout::measure(text, style));
}

platform::Size sizeWithFontByHeight(std::string_view text, const platform::Font& font, double height)
{
    platform::TextStyle style{font};
    style.maxHeight = height;
    return labelSize(platform::TextLayout::measure(text, style));
}

} // namespace WQSize
