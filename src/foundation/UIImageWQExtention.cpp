/*
 * Loads a bundle picture and makes it stretchable, and builds resized or single-colour pictures
 * whose sides share one conversion from points to whole pixels.
 */
#include "foundation/UIImageWQExtention.h"

#include "platform/ImageDecoder.h"

#include <cmath>
#include <filesystem>

namespace WQExtention {

namespace {

// Pixels of a side of the given points; 0 for sizes no picture can have.
int pixels(double points)
{
    // NaN and infinity have to be caught before the cast, because converting them to int is
    // undefined. 10.2 gives 11, while 16384.5 gives 0.
    if (!std::isfinite(points) || points <= 0 || points > 16384)
        return 0;
    return static_cast<int>(std::ceil(points));
}

} // namespace

std::optional<platform::Image> stretchableImageNamed(std::string_view name, platform::Bundle& bundle)
{
    if (name.empty())
        return std::nullopt;
    std::filesystem::path asGiven(name);
    std::optional<std::filesystem::path> path;
    // The dot is part of what extension() returns, hence substr(1): "a.jpg" is looked up as "a"
    // and "jpg".
    if (asGiven.has_extension())
        path = bundle.pathForResource(asGiven.stem().string(), asGiven.extension().string().substr(1));
    else
        path = bundle.pathForResource(name, "png");
    if (!path)
        return std::nullopt;
    auto image = platform::ImageDecoder::read(*path);
    if (!image)
        return std::nullopt;
    return image->stretchable(image->width() / 2, image->height() / 2);
}

platform::Image scaledToSize(const platform::Image& image, double width, double height)
{
    return image.scaled(pixels(width), pixels(height));
}

platform::Image imageWithColor(const platform::Color& color, double width, double height)
{
    platform::Image image(pixels(width), pixels(height));
    image.fill(color);
    return image;
}

} // namespace WQExtention
