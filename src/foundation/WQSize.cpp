#include "foundation/WQSize.h"

#include "platform/TextMeasure.h"

#include <cmath>

namespace WQSize {

namespace {

platform::Size labelSize(platform::Size measured)
{
    return platform::Size{std::floor(measured.width) + 1, std::floor(measured.height)};
}

} // namespace

platform::Size sizeWithFontByWidth(std::string_view text, const platform::Font& font, double width)
{
    return labelSize(platform::TextMeasure::boundingSize(text, font, width, platform::TextMeasure::unlimited));
}

platform::Size sizeWithFontByHeight(std::string_view text, const platform::Font& font, double height)
{
    return labelSize(platform::TextMeasure::boundingSize(text, font, platform::TextMeasure::unlimited, height));
}

} // namespace WQSize
