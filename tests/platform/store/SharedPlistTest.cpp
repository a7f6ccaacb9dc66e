// Binary property lists from the disk (purchase records, user defaults, the
// saved login, the credential store) that cost more than their bytes: an
// object held by many containers, which libplist copies each time it is
// reached, and arrays of hundreds of thousands of members. Each is read or
// refused within a bounded CPU time and memory, measured in a child killed
// after a few seconds of CPU; the files the client writes, and lists of
// shared members as plistutil reads them, read as before.
#include "platform/Files.h"
#include "platform/PropertyList.h"

#include "StoreTestSupport.h"
#include "support/BoundedChild.h"
#include "support/CostBounds.h"
#include "support/NestedPlist.h"

#include <cstdio>

using platform::PropertyList;
using nlohmann::json;

namespace {

// 1 when the bytes read, 0 when refused.
long readsAsAList(const std::vector<uint8_t>& bytes)
{
    return PropertyList::parse(std::span<const uint8_t>(bytes)).has_value() ? 1 : 0;
}

} // namespace

TEST(SharedPlistTest, ListsOfSharedMembersThatExpandToGigabytesAreRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    struct Row {
        const char* why;
        std::vector<uint8_t> bytes;
    };
    const Row rows[] = {
        // 154 bytes: 35 s, then 3 GB, refused only when an allocation failed.
        {"26 arrays, each holding the next twice", test_support::sharedBinaryPlist(2, 26)},
        // 178 bytes: 30 s and 2.96 GB.
        {"8 arrays, each holding the next 14 times", test_support::sharedBinaryPlist(14, 8)},
        // 130 bytes: 3.5 to 4.9 s, 307 MB, a million texts.
        {"20 arrays, each holding the next twice", test_support::sharedBinaryPlist(2, 20)},
        // No depth at all: one text of a megabyte copied for each reference.
        {"an array holding one 1 MB text 1,000 times", test_support::sharedBinaryPlist(1000, 1, 1u << 20)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto cost = test_support::costInChild([&] { return readsAsAList(row.bytes); }, 4);
        EXPECT_TRUE(cost.finished) << "killed after 4 s of CPU, or crashed";
        if (!cost.finished)
            continue;
        EXPECT_EQ(cost.result, 0) << "read, not refused";
        EXPECT_LT(cost.cpuSeconds, 0.5);
        EXPECT_LT(cost.peakGrowthMiB, 50);
        std::printf("%s (%zu bytes): %.2f s, %ld MB\n", row.why, row.bytes.size(), cost.cpuSeconds,
                    cost.peakGrowthMiB);
    }
}

// Sharing itself is no fault: libplist's own writer shares every equal
// value, and a list of shared arrays small enough to read reads as
// plistutil, an outside reader, reads it.
TEST(SharedPlistTest, SharedMembersWithinTheBoundReadAsPlistutilReadsThem)
{
    storetest::TempDir dir;
    struct Row {
        const char* why;
        std::vector<uint8_t> bytes;
        size_t texts; // how many the list holds, shared ones counted each time
    };
    const Row rows[] = {
        {"3 arrays, each holding the next twice", test_support::sharedBinaryPlist(2, 3, 5), 8},
        {"8 arrays, each holding the next 4 times: 65,536 texts", test_support::sharedBinaryPlist(4, 8, 3), 65536},
        {"an array holding one 1 KB text 1,000 times", test_support::sharedBinaryPlist(1000, 1, 1024), 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto value = PropertyList::parse(std::span<const uint8_t>(row.bytes));
        ASSERT_TRUE(value.has_value());
        ASSERT_TRUE(platform::files::writeAtomic(dir / "shared.bplist", std::span<const uint8_t>(row.bytes)));
        ASSERT_EQ(storetest::runProgram({"plistutil", "-i", (dir / "shared.bplist").string(), "-f", "xml", "-o",
                                         (dir / "shared.xml").string()}),
                  0);
        EXPECT_EQ(PropertyList::readFile(dir / "shared.xml"), value);
        size_t texts = 0;
        std::vector<const json*> pending{&*value};
        while (!pending.empty()) {
            const json* at = pending.back();
            pending.pop_back();
            if (at->is_string()) {
                ++texts;
                continue;
            }
            for (const auto& member : *at)
                pending.push_back(&member);
        }
        EXPECT_EQ(texts, row.texts);
    }

    // Purchase records as the client writes them: each record's keys, its
    // buyer and its room are one shared object each in the file.
    json records = json::array();
    for (int i = 0; i < 2000; ++i)
        records.push_back({{"productId", "com.velmora.coins.60"},
                           {"transactionId", std::to_string(100000 + i)},
                           {"buyer", "10086"},
                           {"room", "2017"},
                           {"receipt", PropertyList::makeData(std::vector<uint8_t>(600, uint8_t(i)))},
                           {"when", PropertyList::makeDate(std::chrono::system_clock::from_time_t(1709210096 + i))}});
    const auto bytes = PropertyList::serialize(json{{"pending", records}}, PropertyList::Format::Binary);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(PropertyList::parse(std::span<const uint8_t>(*bytes)), (json{{"pending", records}}));
}

// libplist hands member i of an array it read by walking from the first:
// 80,000 members cost 7 s and a million did not finish in 9 minutes.
TEST(SharedPlistTest, LongArraysAreReadOrRefusedInTimeLinearInTheirLength)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    struct Row {
        const char* why;
        uint32_t members;
        bool mayBeRefused;
        double cpuSeconds;
    };
    const Row rows[] = {
        // What the bound on expansion lets in: read, every member in place.
        // A quarter of a second on a quiet machine, over a second with every
        // core busy; the square of its length took 11 s.
        {"100,000 members", 100000, false, 4.0},
        // Past it: read or refused, in either case at once.
        {"1,000,000 members (13 MB)", 1000000, true, 2.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const auto bytes = test_support::longBinaryArray(row.members);
        const auto cost = test_support::costInChild(
            [&] {
                const auto value = PropertyList::parse(std::span<const uint8_t>(bytes));
                if (!value)
                    return -1L;
                // Every member in its place, counted.
                long inPlace = 0;
                for (size_t i = 0; i < value->size(); ++i)
                    inPlace += (*value)[i] == json(int64_t(i)) ? 1 : 0;
                return inPlace;
            },
            8);
        EXPECT_TRUE(cost.finished) << "killed after 8 s of CPU, or crashed";
        if (!cost.finished)
            continue;
        if (!row.mayBeRefused || cost.result != -1) {
            EXPECT_EQ(cost.result, long(row.members));
        }
        EXPECT_LT(cost.cpuSeconds, row.cpuSeconds);
        EXPECT_LT(cost.peakGrowthMiB, 150);
        std::printf("%s: %s, %.2f s, %ld MB\n", row.why, cost.result == -1 ? "refused" : "read", cost.cpuSeconds,
                    cost.peakGrowthMiB);
    }
}
