#include "model/VMGameItem.h"

#include "foundation/VMNSNULLCategory.h"

namespace {

std::string text(const nlohmann::json& dic, const char* key)
{
    return dic.is_object() && dic.contains(key) ? VMNSNULLCategory::stringValue(dic[key]) : std::string();
}

} // namespace

VMGameItem::VMGameItem(const nlohmann::json& dic)
    : gameName(text(dic, "game_name"))
    , gamePic(text(dic, "picurl"))
    , gameContent(text(dic, "descript"))
    , gameOpenUrl(text(dic, "url"))
{
}
