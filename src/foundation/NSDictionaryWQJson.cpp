/*
 * Looks up one key and turns whatever it finds into text.
 */
#include "foundation/NSDictionaryWQJson.h"

#include "foundation/VMNSNULLCategory.h"

namespace WQJson {

std::string vmvalueForKey(const nlohmann::json& dictionary, std::string_view key)
{
    if (key.empty() || !dictionary.is_object())
        return {};
    // Unlike a subscript, find reports an absent key without throwing or inserting.
    auto it = dictionary.find(key);
    if (it == dictionary.end())
        return {};
    if (it->is_string())
        return it->get<std::string>();
    return std::to_string(VMNSNULLCategory::intValue(*it));
}

} // namespace WQJson
