/*
 * Builds gift categories in two ways: from one JSON entry, or with fixed values for the category
 * that no reply delivers. Both leave giftList empty for the caller to fill.
 */
#include "model/VMSourceGiftCategoryItem.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/WQExtension.h"
#include "model/VMGiftItem.h"

VMSourceGiftCategoryItem::VMSourceGiftCategoryItem(const nlohmann::json& dic)
{
    using WQExtension::objectForKey;
    name = VMStringCategory::currentAppLocatiString(objectForKey(dic, "category_name"));
    ID = VMNSNULLCategory::longLongValue(objectForKey(dic, "category_id"));
    giftCategoryType = VMNSNULLCategory::intValue(objectForKey(dic, "category_type"));
}

std::shared_ptr<VMSourceGiftCategoryItem> VMSourceGiftCategoryItem::initWithDefautInfo()
{
    auto item = std::make_shared<VMSourceGiftCategoryItem>();
    item->name = VMStringCategory::currentAppLocatiString(std::string_view("常用"));
    item->ID = 0;
    // Has to be set here because the field's own default is 1.
    item->giftCategoryType = 0;
    return item;
}
