// Tests of the web-image loader start from an empty image cache, memory and
// disk, with no URL remembered as failed.
#pragma once

#include "platform/ImageCache.h"
#include "platform/ui/WebImage.h"

namespace kit_test {

inline void emptyImageCache()
{
    WebImage::resetFailedURLs();
    platform::ImageCache::shared().clearMemory();
    platform::ImageCache::shared().clearDisk({});
}

} // namespace kit_test
