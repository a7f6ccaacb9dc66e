/*
 * Turns one JSON product entry into a new model and appends it to the list shared through the
 * default web client. The object the method is called on stays unchanged.
 */
#include "model/VMTreasureModel.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQExtension.h"

#include <memory>

void VMTreasureModel::setupTreasureModel(const nlohmann::json& dic)
{
    if (!dic.is_object())
        return;
    auto text = [&dic](const char* key) {
        return VMNSNULLCategory::stringValue(WQExtension::objectForKey(dic, key));
    };
    auto model = std::make_shared<VMTreasureModel>();
    model->imageUrl = text("thumb");
    model->values = text("money");
    model->alredy = text("canyurenshu");
    model->all = text("zongrenshu");
    model->exist = text("residue");
    model->href = text("href");
    std::string name = text("name");
    // Each six-character entity shrinks to one blank, so "a&nbsp;b" becomes "a b", and the search
    // goes on just behind that blank.
    for (size_t at = name.find("&nbsp;"); at != std::string::npos; at = name.find("&nbsp;", at + 1))
        name.replace(at, 6, 1, ' ');
    model->name = name;
    VMWebClientManager::defaultWebClient().product_1_list.push_back(std::move(model));
}
