// Fuzz target of the PNG decoder (downloaded images and cached files).
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)platform::Image::decodePng(std::span<const uint8_t>(data, size));
    return 0;
}
