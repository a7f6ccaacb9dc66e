// Tags made from fixed strings, as the room screens mark views that other
// code finds again ("bgImage", "changeView", "BRISEL_LIVE_LOADING"): the
// string's hash, kept positive. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline int64_t stringTag(std::string_view text)
{
    return int64_t(std::hash<std::string_view>{}(text) & 0x7fffffff);
}
