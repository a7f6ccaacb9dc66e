// Display formats come from a text table, so a format that asks for more or
// other arguments than the code gives must print nothing for them rather than
// read past the arguments. What the format does print must match printf.
#include "model/TextFormat.h"

#include <gtest/gtest.h>

#include <cstdio>

using model::format;

TEST(TextFormat, MatchesPrintfForTheConversionsTheTextsUse)
{
    char expected[128];
    std::snprintf(expected, sizeof expected, "%d|%ld|%lld|%lu|%x|%.f|%0.f|%5d|%-3d|", -7, 123456789012L, -5LL,
        18446744073709551615UL, 26, 2.5, 3.5, 42, 1);
    EXPECT_EQ(format("%d|%ld|%lld|%lu|%x|%.f|%0.f|%5d|%-3d|",
                  {-7, 123456789012L, -5LL, 18446744073709551615UL, 26, 2.5, 3.5, 42, 1}),
        expected);
}

TEST(TextFormat, TextsAndNumbersMixFreely)
{
    EXPECT_EQ(format("%@(%lld)", {"abc", int64_t(42)}), "abc(42)");
    EXPECT_EQ(format("%@ and %@", {int64_t(5), "x"}), "5 and x");
    EXPECT_EQ(format("100%% %@", {"sure"}), "100% sure");
    // A plain %d takes 32 bits, as the platform's formats do.
    EXPECT_EQ(format("%d", {int64_t(0x100000005)}), "5");
    EXPECT_EQ(format("%x", {size_t(0x1F)}), "1f");
}

TEST(TextFormat, MissingOrUnknownArgumentsPrintNothing)
{
    EXPECT_EQ(format("%@-%d-%lld-%s", {"only"}), "only---");
    EXPECT_EQ(format("%n%@", {"x"}), "%nx");
    EXPECT_EQ(format("trailing %", {}), "trailing %");
    EXPECT_EQ(format("%@", {"a", "b", "c"}), "a");
}
