// The web-image loader: a picture addressed by URL shown in an image view or
// as a button's image or background image for a state. It only shows what
// the picture's owner, the image cache, gives: at once when the cache has
// it, else when its one download for the address has been decoded; a
// placeholder shows meanwhile. A later
// request for the same view (and, on a button, the same slot and state)
// replaces an earlier one. A URL whose download failed is not tried again
// unless the request says RetryFailed. Main thread only (the download and the
// decoding run on the loader's queue).
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <functional>
#include <memory>
#include <string>

namespace WebImage {

enum Options : unsigned {
    None = 0,
    // A URL that failed before is downloaded again.
    RetryFailed = 1u << 0,
};

// Runs on the main loop once the picture is there (from a cache or the
// network) with it, or with nullptr when there is none.
using Completion = std::function<void(ui::UIImagePtr)>;

void setImageWithURL(const std::shared_ptr<ui::UIImageView>& view, const std::string& url,
                     ui::UIImagePtr placeholder = nullptr, Completion completion = {}, unsigned options = None);
// The button's image, or its background image, for the state.
void setImageWithURL(const std::shared_ptr<ui::UIButton>& button, const std::string& url, unsigned state,
                     ui::UIImagePtr placeholder = nullptr, Completion completion = {}, unsigned options = None);
void setBackgroundImageWithURL(const std::shared_ptr<ui::UIButton>& button, const std::string& url, unsigned state,
                               ui::UIImagePtr placeholder = nullptr, Completion completion = {},
                               unsigned options = None);

// The cached picture of the URL when the cache holds a readable one: from
// memory, from disk, or either (memory first).
ui::UIImagePtr imageFromMemoryCache(const std::string& url);
ui::UIImagePtr imageFromDiskCache(const std::string& url);
ui::UIImagePtr cachedImage(const std::string& url);

// Downloads (or finds in the cache) the picture of the URL without showing
// it anywhere; the image is cached.
void downloadImage(const std::string& url, Completion completion, unsigned options = None);

// Forgets which URLs failed (tests).
void resetFailedURLs();

} // namespace WebImage
