/*
 * Renders a time point as local calendar text through one strftime helper; the day test compares
 * two such texts.
 */
#include "foundation/VMDateCategory.h"

#include <ctime>

namespace VMDateCategory {
namespace {

std::string format(Date date, const char* pattern)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof(buffer), pattern, &local);
    return std::string(buffer, length);
}

} // namespace

std::string dateDayString(Date date) { return format(date, "%Y-%m-%d"); }
std::string datYearString(Date date) { return format(date, "%Y"); }
std::string dateString(Date date) { return format(date, "%Y-%m-%d %H:%M:%S"); }
// The date and its blank take 11 characters, so "2024-05-06 07:08:09" gives "07:08:09"; this
// counts on a four-digit year.
std::string timeString(Date date) { return dateString(date).substr(11, 8); }

bool isCurrentDay(Date date) { return dateDayString(date) == dateDayString(std::chrono::system_clock::now()); }

} // namespace VMDateCategory
