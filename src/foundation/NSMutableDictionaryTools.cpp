/*
 * Writes a given value over any earlier entry under the key.
 */
#include "foundation/NSMutableDictionaryTools.h"

#include <string>

namespace NSMutableDictionaryTools {

void setValue(nlohmann::json& dictionary, const std::optional<nlohmann::json>& value, std::string_view key)
{
    // An optional holding JSON null still counts as a value.
    if (!value || !(dictionary.is_object() || dictionary.is_null()))
        return;
    dictionary[std::string(key)] = *value;
}

} // namespace NSMutableDictionaryTools
