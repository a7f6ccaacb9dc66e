#include "platform/ui/WebImage.h"

#include "platform/ImageCache.h"
#include "platform/MainLoop.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace WebImage {

namespace {

// What a view waits for: the view and the slot it fills, and the URL; a reply
// for another URL is dropped.
using Slot = std::pair<const void*, std::string>;
std::map<Slot, std::string>& pending()
{
    static std::map<Slot, std::string> map;
    return map;
}

std::set<std::string, std::less<>>& failedURLs()
{
    static std::set<std::string, std::less<>> urls;
    return urls;
}

ui::UIImagePtr decoded(const std::optional<std::vector<uint8_t>>& bytes, const std::string& url)
{
    return bytes ? ui::UIImage::imageWithData(*bytes, url) : nullptr;
}

// A picture decoded once is kept decoded: showing it again costs nothing. One
// past the memory's whole limit could not be kept, and would be decoded
// again at every lookup: a still picture is kept at the largest size it is
// drawn at, the screen's, and one that still does not fit (an animation of
// many large frames) is refused, and the refusal kept instead.
ui::UIImagePtr kept(ui::UIImagePtr image, const std::string& url)
{
    auto& cache = platform::ImageCache::shared();
    if (!image)
        return nullptr;
    const size_t limit = cache.decodedMemoryLimit();
    const ui::Rect screen = ui::mainScreenBounds();
    if (platform::ImageCache::decodedCost(*image) > limit && image->images().empty() && !screen.isEmpty()) {
        const double fit = std::min({1.0, screen.width() / image->size().width, screen.height() / image->size().height});
        const int width = std::max(1, int(std::lround(image->size().width * fit)));
        const int height = std::max(1, int(std::lround(image->size().height * fit)));
        if (fit < 1.0)
            image = ui::UIImage::withBitmap(image->bitmap().scaled(width, height), image->name());
    }
    if (platform::ImageCache::decodedCost(*image) > limit) {
        cache.storeRefusal(url);
        return nullptr;
    }
    cache.storeDecoded(url, image);
    return image;
}

ui::UIImagePtr decodedAndKept(const std::optional<std::vector<uint8_t>>& bytes, const std::string& url)
{
    return kept(decoded(bytes, url), url);
}

void finish(const Completion& completion, ui::UIImagePtr image)
{
    if (completion)
        completion(std::move(image));
}

// The network (the caller looked in the cache); done runs on the main loop.
void fetch(const std::string& url, unsigned options, std::function<void(ui::UIImagePtr)> done)
{
    if (url.empty() || (!(options & RetryFailed) && failedURLs().contains(url)))
        return done(nullptr);
    platform::ImageCache::downloadImage(url, [url, done = std::move(done)](std::optional<std::vector<uint8_t>> bytes) {
        // Cached and decoded on the loader's queue, shown on the main thread.
        auto& cache = platform::ImageCache::shared();
        if (bytes)
            cache.storeImage(url, *bytes);
        ui::UIImagePtr image = kept(decoded(bytes, url), url);
        platform::MainLoop::main().post([url, done, image] {
            if (image)
                failedURLs().erase(url);
            else
                failedURLs().insert(url);
            done(image);
        });
    });
}

// Shows placeholder in the slot, then the picture when it comes, unless a
// later request took the slot or the view went.
void load(const std::shared_ptr<ui::UIView>& view, std::string slotName, const std::string& url,
          const ui::UIImagePtr& placeholder, Completion completion, unsigned options,
          std::function<void(ui::UIView&, ui::UIImagePtr)> show)
{
    UIKIT_ASSERT_MAIN();
    if (!view)
        return;
    const Slot slot{view.get(), std::move(slotName)};
    if (ui::UIImagePtr cached = cachedImage(url)) {
        pending().erase(slot);
        show(*view, cached);
        return finish(completion, cached);
    }
    pending()[slot] = url;
    show(*view, placeholder);
    std::weak_ptr<ui::UIView> weak = view;
    fetch(url, options, [weak, slot, url, show, completion](ui::UIImagePtr image) {
        auto view = weak.lock();
        auto it = pending().find(slot);
        if (it == pending().end() || it->second != url)
            return finish(completion, image);
        pending().erase(it);
        if (view && image)
            show(*view, image);
        finish(completion, image);
    });
}

} // namespace

ui::UIImagePtr imageFromMemoryCache(const std::string& url)
{
    if (url.empty())
        return nullptr;
    auto& cache = platform::ImageCache::shared();
    if (auto known = cache.lookupDecoded(url))
        return *known;
    return decodedAndKept(cache.imageFromMemoryCacheForKey(url), url);
}

ui::UIImagePtr imageFromDiskCache(const std::string& url)
{
    return url.empty() ? nullptr : decodedAndKept(platform::ImageCache::shared().imageFromDiskCacheForKey(url), url);
}

ui::UIImagePtr cachedImage(const std::string& url)
{
    if (url.empty())
        return nullptr;
    auto& cache = platform::ImageCache::shared();
    if (auto known = cache.lookupDecoded(url))
        return *known;
    return decodedAndKept(cache.imageForKey(url), url);
}

void setImageWithURL(const std::shared_ptr<ui::UIImageView>& view, const std::string& url,
                     ui::UIImagePtr placeholder, Completion completion, unsigned options)
{
    load(view, "image", url, placeholder, std::move(completion), options, [](ui::UIView& v, ui::UIImagePtr image) {
        static_cast<ui::UIImageView&>(v).setImage(std::move(image));
    });
}

void setImageWithURL(const std::shared_ptr<ui::UIButton>& button, const std::string& url, unsigned state,
                     ui::UIImagePtr placeholder, Completion completion, unsigned options)
{
    load(button, "image." + std::to_string(state), url, placeholder, std::move(completion), options,
         [state](ui::UIView& v, ui::UIImagePtr image) { static_cast<ui::UIButton&>(v).setImage(std::move(image), state); });
}

void setBackgroundImageWithURL(const std::shared_ptr<ui::UIButton>& button, const std::string& url, unsigned state,
                               ui::UIImagePtr placeholder, Completion completion, unsigned options)
{
    load(button, "background." + std::to_string(state), url, placeholder, std::move(completion), options,
         [state](ui::UIView& v, ui::UIImagePtr image) {
             static_cast<ui::UIButton&>(v).setBackgroundImage(std::move(image), state);
         });
}

void downloadImage(const std::string& url, Completion completion, unsigned options)
{
    UIKIT_ASSERT_MAIN();
    if (ui::UIImagePtr cached = cachedImage(url))
        return finish(completion, cached);
    fetch(url, options, [completion](ui::UIImagePtr image) { finish(completion, image); });
}

void resetFailedURLs() { failedURLs().clear(); }

} // namespace WebImage
