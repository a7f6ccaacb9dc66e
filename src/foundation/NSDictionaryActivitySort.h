// The one comparator for lists of service dictionaries ordered by their "id",
// largest first (the activity list). Pure function; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace NSDictionaryActivitySort {

// -1 when the receiver's "id" is greater (the receiver goes first), 1 when it
// is smaller, 0 when both are equal. Ids are read as 32-bit integers through
// the null guard: a text gives its leading integer, a missing or null id is 0.
int64_t sortActivityList(const nlohmann::json& receiver, const nlohmann::json& other);

} // namespace NSDictionaryActivitySort
