// Calendar fields of a date in the device's time zone, as the general kit
// splits them (login birthdays, profile dates). Pure; any thread.
#pragma once

#include <chrono>
#include <cstdint>

namespace WQExtension {

using Date = std::chrono::system_clock::time_point;

int64_t year(Date date);
int64_t month(Date date);  // 1 to 12
int64_t day(Date date);    // 1 to 31

} // namespace WQExtension
