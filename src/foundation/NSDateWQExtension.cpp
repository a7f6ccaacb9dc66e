#include "foundation/NSDateWQExtension.h"

#include <ctime>

namespace WQExtension {

namespace {

// The local calendar fields, taken afresh on every call so that a change of
// time zone is seen at once.
std::tm localFields(Date date)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(date));
    std::tm fields{};
    ::tzset();
    ::localtime_r(&seconds, &fields);
    return fields;
}

} // namespace

int64_t year(Date date)
{
    return localFields(date).tm_year + 1900;
}

int64_t month(Date date)
{
    return localFields(date).tm_mon + 1;
}

int64_t day(Date date)
{
    return localFields(date).tm_mday;
}

} // namespace WQExtension
