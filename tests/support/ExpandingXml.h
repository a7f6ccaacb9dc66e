// XML documents from outside built to expand: a DTD declares the entity "e"
// and the body names it thousands of times. A few hundred kilobytes that
// become gigabytes when any reader expands every reference.
#pragma once

#include <string>

namespace test_support {

// "<!DOCTYPE root [<!ENTITY e "...">]>" with an entity of `bytes` letters.
inline std::string entityDoctype(const std::string& root, size_t bytes)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE " + root + " [<!ENTITY e \"" + std::string(bytes, 'x') + "\">]>\n";
}

// "&e;" written `times` times.
inline std::string entityReferences(int times)
{
    std::string out;
    out.reserve(size_t(times) * 3);
    for (int i = 0; i < times; ++i)
        out += "&e;";
    return out;
}

} // namespace test_support
