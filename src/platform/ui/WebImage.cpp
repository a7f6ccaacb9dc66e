/*
 * Shows pictures from the shared image cache in views, and keeps track of which URL each slot of
 * each view waits for. The public setters differ only in the slot name and the setter they hand to
 * load(), which shows a cached picture at once or else the placeholder, then asks the cache for
 * the picture. The map behind pending() decides whether a reply may still be shown: the latest
 * request for a slot overwrites or erases the entry of the one before.
 */
#include "platform/ui/WebImage.h"

#include "platform/ImageCache.h"
#include "platform/MainLoop.h"

#include <map>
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

platform::ImageCache& owner() { return platform::ImageCache::shared(); }

void finish(const Completion& completion, ui::UIImagePtr image)
{
    if (completion)
        completion(std::move(image));
}

// Shows placeholder in the slot, then the picture when it comes, unless a
// later request took the slot or the view went.
void load(const std::shared_ptr<ui::UIView>& view, std::string slotName, const std::string& url,
          const ui::UIImagePtr& placeholder, Completion completion, unsigned options,
          std::function<void(ui::UIView&, ui::UIImagePtr)> show)
{
    UIKIT_ASSERT_MAIN();
    // With no view nothing is fetched and the completion does not run.
    if (!view)
        return;
    const Slot slot{view.get(), std::move(slotName)};
    if (ui::UIImagePtr cached = cachedImage(url)) {
        // An earlier download for this slot may still be running; without its entry, its late
        // reply cannot cover the cached picture shown here.
        pending().erase(slot);
        show(*view, cached);
        return finish(completion, cached);
    }
    // Stands before the request goes out, as the reply is shown only if it finds its own URL here.
    pending()[slot] = url;
    show(*view, placeholder);
    // Held weakly, so that a slow download does not keep a view alive that its screen has let go.
    std::weak_ptr<ui::UIView> weak = view;
    owner().picture(url, options & RetryFailed, [weak, slot, url, show, completion](ui::UIImagePtr image) {
        auto view = weak.lock();
        auto it = pending().find(slot);
        // If the slot asked for A and then for B, the reply for A finds B here: A is not shown,
        // but its completion still gets it, and B's entry stays for B's reply.
        if (it == pending().end() || it->second != url)
            return finish(completion, image);
        pending().erase(it);
        // Without a picture the placeholder stays.
        if (view && image)
            show(*view, image);
        finish(completion, image);
    });
}

} // namespace

ui::UIImagePtr imageFromMemoryCache(const std::string& url)
{
    return owner().pictureForKey(url, platform::ImageCache::Look::Memory);
}

ui::UIImagePtr imageFromDiskCache(const std::string& url)
{
    return owner().pictureForKey(url, platform::ImageCache::Look::Disk);
}

ui::UIImagePtr cachedImage(const std::string& url) { return owner().pictureForKey(url); }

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
    // The state is part of the slot name, so the image for state 0 ("image.0"), the one for state
    // 1 ("image.1") and the background for state 0 ("background.0") load side by side without
    // replacing each other.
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
    owner().picture(url, options & RetryFailed, [completion](ui::UIImagePtr image) { finish(completion, image); });
}

void resetFailedURLs() { owner().forgetFailedURLs(); }

} // namespace WebImage
