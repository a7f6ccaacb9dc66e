/*
 * Compares two dictionaries by their "id" for a descending sort.
 */
#include "foundation/NSDictionaryActivitySort.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/WQExtension.h"

namespace NSDictionaryActivitySort {

int64_t sortActivityList(const nlohmann::json& receiver, const nlohmann::json& other)
{
    const int32_t mine = VMNSNULLCategory::intValue(WQExtension::objectForKey(receiver, "id"));
    const int32_t theirs = VMNSNULLCategory::intValue(WQExtension::objectForKey(other, "id"));
    // Compared rather than subtracted, because the difference of two distant 32-bit ids could
    // overflow.
    if (mine > theirs)
        return -1;
    if (mine < theirs)
        return 1;
    return 0;
}

} // namespace NSDictionaryActivitySort
