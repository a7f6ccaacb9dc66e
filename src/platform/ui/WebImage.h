// The web-image loader: a picture addressed by URL shown in an image view,
// from the image cache (memory, then disk) at once when it is there, else
// downloaded with the image cache's downloader and cached; a placeholder shows
// meanwhile. A later request for the same view replaces an earlier one.
// Main thread only (the download itself runs on the client's thread).
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <functional>
#include <memory>
#include <string>

namespace WebImage {

// completion(image or nullptr) runs on the main loop once the picture is
// there or the download failed.
void setImageWithURL(const std::shared_ptr<ui::UIImageView>& view, const std::string& url,
                     ui::UIImagePtr placeholder = nullptr,
                     std::function<void(ui::UIImagePtr)> completion = {});

// The cached picture of the URL, when the cache holds a readable one.
ui::UIImagePtr cachedImage(const std::string& url);

} // namespace WebImage
