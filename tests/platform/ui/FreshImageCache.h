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

// What a load through the loader gave, and whether it has finished.
struct LoadResult {
    bool done = false;
    ui::UIImagePtr image;
};

inline WebImage::Completion into(LoadResult& result)
{
    return [&result](ui::UIImagePtr image) {
        result.done = true;
        result.image = std::move(image);
    };
}

} // namespace kit_test
