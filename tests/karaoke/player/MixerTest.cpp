// The limiter, the saturating mix and the decibel scale, with hand-worked
// values.
#include "karaoke/player/CommonTools.h"
#include "karaoke/player/PcmLimiter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(PcmLimiter, QuietSamplesFollowTheGainLoudOnesPullItDown)
{
    struct Row {
        int16_t in;
        int16_t out;
        double gainAfter;
        const char* why;
    };
    const Row rows[] = {
        {1999, 1999, 1.0, "quiet: times the stored gain 1.0"},
        {-1999, -1999, 1.0, "quiet, negative"},
        {2000, 1996, 0.999424, "loud at gain 1.0: target 1024 x 0.000976, then (k - 0.001) x s"},
        {-2000, -1996, 0.999424, "loud, negative"},
    };
    for (const Row& row : rows) {
        // The gain lives in the limiter and changes with loud samples, so each row starts from a
        // new one at 1.0. For 2000 the factor becomes 0.998424, and 1996.8 is cut to 1996.
        PcmLimiter limiter;
        int16_t s = row.in;
        limiter.Process(&s, 1, 1.0);
        EXPECT_EQ(s, row.out) << row.why;
        EXPECT_NEAR(limiter.gain(), row.gainAfter, 1e-12) << row.why;
    }
}

TEST(PcmLimiter, GainBelowOneIsTakenAtOnceAndQuietSamplesUseItAfter)
{
    PcmLimiter limiter;
    // The order matters: the first 1000 passes before the gain drops, 10000 stores 0.5 and comes
    // out near 4990, and the same 1000 is then halved.
    int16_t s[3] = {1000, 10000, 1000};
    limiter.Process(s, 3, 0.5);
    EXPECT_EQ(s[0], 1000) << "before any loud sample the stored gain is 1.0";
    EXPECT_EQ(s[1], int16_t((0.5 - 0.001) * 10000));
    EXPECT_EQ(s[2], 500);
    EXPECT_EQ(limiter.gain(), 0.5);
}

TEST(PcmLimiter, LoudSamplesNearFullScaleStayInRange)
{
    PcmLimiter limiter;
    int16_t s[4] = {32767, -32768, 32767, -32768};
    limiter.Process(s, 4, 1.95);
    for (int16_t v : s)
        EXPECT_LE(std::abs(int(v)), 32768);
    // 32767 x 1.95 is about 63895, too large for sixteen bits; a wrapped result would change sign
    // and fail here.
    EXPECT_GT(s[0], 30000) << "near full scale the gain is pulled toward 1";
    EXPECT_LT(s[1], -30000);
}

TEST(PcmMix, SaturatingSum)
{
    struct Row {
        int16_t voice, music, mixed;
        const char* why;
    };
    // Same-sign sums are corrected by their product over full scale: 20000 x 20000 / 32767 gives
    // 12207. The bottom row needs a correction of exactly 32768, because a divisor of 32767 would
    // end at -32767.
    const Row rows[] = {
        {20000, 20000, 27793, "both positive: 40000 - 12207"},
        {-20000, -20000, -27793, "both negative: -40000 + 12207"},
        {20000, -20000, 0, "opposite signs add"},
        {32767, 32767, 32767, "full scale stays at the top"},
        {-32768, -32768, -32768, "and at the bottom"},
        {0, 1234, 1234, "silence adds nothing"},
        {1, 1, 2, "1 x 1 / 32767 truncates to 0"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PcmMixSample(row.voice, row.music), row.mixed) << row.why;
}

TEST(CommonTools, DecibelsToAmplitude)
{
    EXPECT_EQ(CommonTools::CoverDB2Amplitude(0), 1.0f) << "exactly 1";
    EXPECT_EQ(CommonTools::CoverDB2Amplitude(6), 1.95f) << "2.0 limited to 1.95";
    EXPECT_EQ(CommonTools::CoverDB2Amplitude(-6), 0.5f);
    // From -6 to 6 the scale is 2^(dB / 6) before the limit; here the exponent is -50 / 6, a far
    // steeper fall.
    EXPECT_FLOAT_EQ(CommonTools::CoverDB2Amplitude(-10), float(std::pow(2.0, -50.0 / 6.0)));
    EXPECT_NEAR(CommonTools::CoverDB2Amplitude(-10), 0.0031, 0.0001);
    EXPECT_NEAR(CommonTools::CoverDB2Amplitude(3), 1.41421, 1e-5);
    // The comparison is exact, so a tiny positive power would fail.
    EXPECT_EQ(CommonTools::CoverDB2Amplitude(-100), 0.0f) << "never below 0";
}

} // namespace
