// Fixed-format date texts of the message items and the user's age, in the
// device's time zone with Western digits. Pure functions; any thread.
#pragma once

#include <chrono>
#include <string>

namespace VMDateCategory {

using Date = std::chrono::system_clock::time_point;

std::string dateDayString(Date date);  // "yyyy-MM-dd"
std::string datYearString(Date date);  // "yyyy"
std::string dateString(Date date);     // "yyyy-MM-dd HH:mm:ss"
std::string timeString(Date date);     // "HH:mm:ss"
// True when the date falls on today's calendar day.
bool isCurrentDay(Date date);

} // namespace VMDateCategory
