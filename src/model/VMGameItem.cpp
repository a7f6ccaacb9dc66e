/*
 * Fills a game entry from one JSON object, passing each field through the same lookup and string
 * conversion, so all four treat odd values alike.
 */
#include "model/VMGameItem.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/WQExtension.h"

namespace {

std::string text(const nlohmann::json& dic, const char* key)
{
    return VMNSNULLCategory::stringValue(WQExtension::objectForKey(dic, key));
}

} // namespace

VMGameItem::VMGameItem(const nlohmann::json& dic)
    : gameName(text(dic, "game_name"))
    , gamePic(text(dic, "picurl"))
    , gameContent(text(dic, "descript"))
    , gameOpenUrl(text(dic, "url"))
{
}
