// A refused reply past twice the hashed ends is known by its size, its first
// and its last bytes: a reply that differs from one told before only at its
// end is told too; one that differs only in its middle is not, the line a
// large forged picture's log gives up so as not to read the picture whole.
#include "platform/RefusalLog.h"

#include <gtest/gtest.h>

#include <string>

namespace refusal_log_test {

using platform::RefusalLog;

TEST(RefusalLog, ALargeReplyIsKnownByItsSizeAndBothEnds)
{
    constexpr size_t kSize = 128 * 1024;
    static_assert(kSize > 2 * RefusalLog::kHashedEnds, "the reply is hashed by its ends only");
    const std::string reply(kSize, 'a');
    std::string otherEnd = reply;
    otherEnd.back() = 'b';
    std::string otherMiddle = reply;
    otherMiddle[kSize / 2] = 'b';
    std::string otherSize = reply;
    otherSize.push_back('a');

    RefusalLog log;
    EXPECT_TRUE(log.firstRefusalOf(reply));
    EXPECT_FALSE(log.firstRefusalOf(reply)) << "the same reply again";
    EXPECT_TRUE(log.firstRefusalOf(otherEnd)) << "its last byte differs";
    EXPECT_TRUE(log.firstRefusalOf(otherSize)) << "one byte longer";
    EXPECT_FALSE(log.firstRefusalOf(otherMiddle)) << "only its middle differs: at worst a line fewer";
}

} // namespace refusal_log_test
