#include "platform/ui/WebImage.h"

#include "platform/ImageCache.h"
#include "platform/MainLoop.h"

#include <map>

namespace WebImage {

namespace {
// The URL each view waits for; a reply for another URL is dropped.
std::map<const ui::UIImageView*, std::string>& pending()
{
    static std::map<const ui::UIImageView*, std::string> map;
    return map;
}
} // namespace

ui::UIImagePtr cachedImage(const std::string& url)
{
    if (url.empty())
        return nullptr;
    auto bytes = platform::ImageCache::shared().imageForKey(url);
    if (!bytes)
        return nullptr;
    auto bitmap = platform::Image::decodePng(*bytes);
    if (!bitmap)
        return nullptr;
    return ui::UIImage::withBitmap(std::move(*bitmap), url);
}

void setImageWithURL(const std::shared_ptr<ui::UIImageView>& view, const std::string& url,
                     ui::UIImagePtr placeholder, std::function<void(ui::UIImagePtr)> completion)
{
    UIKIT_ASSERT_MAIN();
    if (!view)
        return;
    if (ui::UIImagePtr cached = cachedImage(url)) {
        pending().erase(view.get());
        view->setImage(cached);
        if (completion)
            completion(cached);
        return;
    }
    view->setImage(placeholder);
    if (url.empty()) {
        pending().erase(view.get());
        if (completion)
            completion(nullptr);
        return;
    }
    pending()[view.get()] = url;
    std::weak_ptr<ui::UIImageView> weak = view;
    const ui::UIImageView* key = view.get();
    platform::ImageCache::downloadImage(url, [weak, key, url, completion](std::optional<std::vector<uint8_t>> bytes) {
        // Cached on the loader's queue, shown on the main thread.
        if (bytes)
            platform::ImageCache::shared().storeImage(url, *bytes);
        platform::MainLoop::main().post([weak, key, url, completion, bytes = std::move(bytes)]() mutable {
            ui::UIImagePtr image;
            if (bytes)
                if (auto bitmap = platform::Image::decodePng(*bytes))
                    image = ui::UIImage::withBitmap(std::move(*bitmap), url);
            auto view = weak.lock();
            auto it = pending().find(key);
            if (view && it != pending().end() && it->second == url) {
                pending().erase(it);
                if (image)
                    view->setImage(image);
            }
            if (completion)
                completion(image);
        });
    });
}

} // namespace WebImage
