/*
 * Writes the key whether or not a value came, replacing an earlier entry.
 */
#include "foundation/NSMutableDictionaryHTTP.h"

#include <string>

namespace NSMutableDictionaryHTTP {

void setObject(nlohmann::json& dictionary, const std::optional<nlohmann::json>& value, std::string_view key)
{
    // A null receiver becomes an object on the write below.
    if (!(dictionary.is_object() || dictionary.is_null()))
        return;
    dictionary[std::string(key)] = value ? *value : nlohmann::json("");
}

} // namespace NSMutableDictionaryHTTP
