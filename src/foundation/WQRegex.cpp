/*
 * Checks typed numbers with regex_match, which accepts nothing but a full match; each pattern is
 * static and so compiled once.
 */
#include "foundation/WQRegex.h"

#include <regex>
#include <string>

namespace WQRegex {

bool isMobilphone(std::string_view text)
{
    static const std::regex pattern("1[0-9]{10}");
    return std::regex_match(text.begin(), text.end(), pattern);
}

bool isIdCard(std::string_view text)
{
    static const std::regex pattern("[0-9]{15}|[0-9]{18}|[0-9]{17}[0-9Xx]");
    return std::regex_match(text.begin(), text.end(), pattern);
}

} // namespace WQRegex
