// Names like "u7" for the n-th of the items a test makes. Appended rather than
// written as "u" + std::to_string(n): GCC 12 at -O2/-O3 warns falsely
// (-Wrestrict, GCC bug 105329) on a one-letter literal + std::string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace test_support {

inline std::string numbered(std::string_view prefix, int64_t n)
{
    std::string name(prefix);
    name += std::to_string(n);
    return name;
}

} // namespace test_support
