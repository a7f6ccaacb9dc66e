// Fuzz target of the one picture loader (avatars, covers, the web view's
// pictures): PNG, JPEG and GIF told apart by their first bytes, every frame
// decoded. A picture that comes back holds the size caps and has all its
// pixels.
#include "platform/ImageDecoder.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using platform::ImageDecoder;
    const auto frames = ImageDecoder::decodeFrames(std::span<const uint8_t>(data, size));
    int64_t pixels = 0;
    for (const auto& frame : frames) {
        const auto& image = frame.image;
        if (image.empty() || image.width() > ImageDecoder::kMaxSide || image.height() > ImageDecoder::kMaxSide)
            __builtin_trap();
        if (image.bytes().size() != size_t(image.width()) * size_t(image.height()) * 4)
            __builtin_trap();
        pixels += int64_t(image.width()) * image.height();
    }
    if (pixels > ImageDecoder::kMaxPixels)
        __builtin_trap();
    return 0;
}
