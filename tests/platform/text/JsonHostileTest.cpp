// Texts built to make the JSON reader slow or large: many small values, a
// great many values, deep nesting. Each is read, or refused, within a
// bound of CPU time and memory, in a child so that a runaway read fails its
// row instead of the program.
#include "support/CostBounds.h"
#include "platform/Json.h"
#include "support/ForkedReport.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

namespace {

using test_support::repeated;

std::string array(std::string_view item, size_t count)
{
    std::string body = repeated(std::string(item) + ",", count);
    if (!body.empty())
        body.pop_back();
    return "[" + body + "]";
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The most empty objects an array may hold within the cost bound: the array
// costs a value and a container, each object as much again, and each brings
// three bytes ("{}," and the brackets around them).
size_t emptyObjectsAtTheBound()
{
    using namespace platform;
    const size_t each = kJsonValueCost + kJsonContainerCost;
    return (kJsonFreeCost + kJsonCostPerByte - each) / (each - 3 * kJsonCostPerByte);
}

struct HostileText {
    const char* name;
    std::function<std::string()> make; // built in the child, outside the measure
    bool accepted;
};

// From the hostile replies and files seen: each took seconds to minutes or
// gigabytes with a reader that was quadratic and counted nothing.
const HostileText kTexts[] = {
    // 90 KB: 2 s at -O2 with the quadratic reader; a reply may well be this.
    {"30,000 empty objects", [] { return array("{}", 30000); }, true},
    // 15.6 s at -O2; over the cap of values.
    {"100,000 empty objects", [] { return array("{}", 100000); }, false},
    // An analytics configuration of this size froze the window for 30 s.
    {"20,000 empty objects as a configuration", [] { return R"({"events":)" + array("{}", 20000) + "}"; }, true},
    {"50,000 members of one object",
     [] {
         std::string text = "{";
         for (int i = 0; i < 50000; ++i)
             text += "\"k" + std::to_string(i) + "\":{},";
         text.back() = '}';
         return text;
     },
     true},
    // The most a text of empty objects may cost is still read, and what it
    // builds fits the bound; one more object is refused.
    {"empty objects at the cost bound", [] { return array("{}", emptyObjectsAtTheBound()); }, true},
    {"one empty object past the cost bound", [] { return array("{}", emptyObjectsAtTheBound() + 1); }, false},
    // 64 MB: 1.1 GB and 1.6 GB once built.
    {"64 MB of zeros", [] { return array("0", 32 * 1024 * 1024); }, false},
    {"64 MB of empty arrays", [] { return array("[]", 21 * 1024 * 1024); }, false},
    // Did not finish in 180 s.
    {"an array of a million objects", [] { return array("{}", 1000000); }, false},
    {"a million members of one object",
     [] { return "{" + repeated("\"\":0,", 1000000) + "\"\":0}"; }, false},
    // Strings holding brackets and commas are text, not values.
    {"brackets inside strings", [] { return array("\"[],{},\\\"[\"", 50000); }, true},
    {"nested past the depth", [] { return repeated("[", 100000) + repeated("]", 100000); }, false},
    {"nested past the depth in objects",
     [] { return repeated("{\"a\":", 100000) + "0" + repeated("}", 100000); }, false},
};

// The rows read, or those refused: two cases, each within a test's time on a
// busy machine.
void checkRows(bool accepted)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    for (const auto& row : kTexts) {
        if (row.accepted != accepted)
            continue;
        SCOPED_TRACE(row.name);
        const auto report = test_support::reportFromChild<3>([&] {
            alarm(60);
            const std::string text = row.make();
            const long before = residentKiB();
            const double start = cpuSeconds();
            const auto value = platform::parseJson(text);
            const double cpu = cpuSeconds() - start;
            return std::array<long, 3>{value.has_value() ? 1 : 0, long(cpu * 1e6), peakKiB() - before};
        });
        EXPECT_TRUE(report.has_value()) << "the reader crashed or ran for more than 60 s";
        if (!report)
            continue;
        EXPECT_EQ((*report)[0] == 1, row.accepted);
        EXPECT_LT(double((*report)[1]) / 1e6, 1.0) << "CPU seconds";
        EXPECT_LT((*report)[2], 300 * 1024) << "KiB more at the peak";
    }
}

TEST(JsonHostileText, EachReadWithinOneSecondAnd300MB) { checkRows(true); }

TEST(JsonHostileText, EachRefusedWithinOneSecondAnd300MB) { checkRows(false); }

TEST(JsonHostileText, TheDepthLimitIsExact)
{
    const int depth = platform::kJsonMaxDepth;
    EXPECT_TRUE(platform::parseJson(repeated("[", depth) + repeated("]", depth)));
    EXPECT_FALSE(platform::parseJson(repeated("[", depth + 1) + repeated("]", depth + 1)));
    EXPECT_TRUE(platform::parseJson(repeated("[", 10) + repeated("]", 10), 10));
    EXPECT_FALSE(platform::parseJson(repeated("[", 11) + repeated("]", 11), 10));
}

} // namespace
