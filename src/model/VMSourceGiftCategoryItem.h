// One category of the gift catalogue with its gifts; the current room puts the
// category of recently sent gifts (id 0, type 0) in front. Built on the thread
// that handles the gift-list reply; no lock.
#pragma once

#include "model/VMBaseItem.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class VMGiftItem;

class VMSourceGiftCategoryItem : public VMBaseItem {
public:
    VMSourceGiftCategoryItem() = default;
    // initWithDic: one category of the gift-list reply (its gifts are added by the room).
    explicit VMSourceGiftCategoryItem(const nlohmann::json& dic);
    // initWithDefautInfo: the category of recently sent gifts.
    static std::shared_ptr<VMSourceGiftCategoryItem> initWithDefautInfo();

    int64_t ID = 0;
    std::string name;              // localised for display
    std::vector<std::shared_ptr<VMGiftItem>> giftList;
    int32_t giftCategoryType = 1;
};
