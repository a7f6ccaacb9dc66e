// One picture of the banner carousel: a ready picture or the address of one,
// and the tag the owner knows it by (the home screen stores the banner's id).
// A plain value: a copy carries the same tag, picture and address.
#pragma once

#include "platform/ui/UIImage.h"

#include <cstdint>
#include <string>

class CCPagedScrollViewItem {
public:
    CCPagedScrollViewItem() = default;
    CCPagedScrollViewItem(std::string itemImageUrl, int64_t itemTag)
        : itemImageUrl(std::move(itemImageUrl)), itemTag(itemTag)
    {
    }
    CCPagedScrollViewItem(ui::UIImagePtr itemImage, std::string itemImageUrl, int64_t itemTag)
        : itemImage(std::move(itemImage)), itemImageUrl(std::move(itemImageUrl)), itemTag(itemTag)
    {
    }

    ui::UIImagePtr itemImage;
    std::string itemImageUrl;
    int64_t itemTag = 0;
};
