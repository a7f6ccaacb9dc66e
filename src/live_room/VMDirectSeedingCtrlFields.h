// Reading a room dictionary of the lists (a key as text, or as an integer
// from a number or a numeric text), shared by the room screen's files.
// Pure; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace seeding_fields {

inline std::string textOf(const nlohmann::json& info, const char* key)
{
    const auto found = info.find(key);
    if (found == info.end())
        return {};
    if (found->is_string())
        return found->get<std::string>();
    if (found->is_number_integer())
        return std::to_string(found->get<int64_t>());
    return {};
}

inline int64_t numberOf(const nlohmann::json& info, const char* key)
{
    const auto found = info.find(key);
    if (found == info.end())
        return 0;
    if (found->is_number())
        return found->get<int64_t>();
    if (found->is_string()) {
        char* end = nullptr;
        const long long value = std::strtoll(found->get_ref<const std::string&>().c_str(), &end, 10);
        return end && *end == '\0' ? value : 0;
    }
    return 0;
}

} // namespace seeding_fields
