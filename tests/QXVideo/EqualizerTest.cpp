#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MediaSamples.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/device/CEqualizer.h"
#include "QXVideo/device/CEqualizerHolder.h"

using namespace cohost;

namespace {

double Rms(const std::vector<int16_t>& pcm, size_t from)
{
    double sum = 0;
    for (size_t i = from; i < pcm.size(); ++i) sum += double(pcm[i]) * pcm[i];
    return std::sqrt(sum / double(pcm.size() - from));
}

TEST(CEqualizerHolder, ZeroBandsLeaveTheSamplesUntouched)
{
    CEqualizerHolder holder;
    EXPECT_EQ(holder.Setup(2, 44100), 0);
    EXPECT_EQ(holder.GetEqualizer(), nullptr);
    auto pcm = enginetest::Tone(1000.0, 44100, 2, 1024);
    const auto before = pcm;
    holder.Process(pcm.data(), int32_t(pcm.size() * 2));
    EXPECT_EQ(pcm, before);
    EXPECT_FALSE(holder.IsActive());
}

TEST(CEqualizerHolder, SettingsOutsideTheTableAreRefused)
{
    CEqualizerHolder holder;
    EXPECT_EQ(holder.SetBandCount(12), 0);
    EXPECT_EQ(holder.GetBandCount(), 0);
    ASSERT_EQ(holder.SetBandCount(10), 1);
    const struct {
        int band, channel, answer;
    } rows[] = {
        { -1, 0, 1 },  // the preamp
        { 9, 1, 1 },   // last band, second channel
        { 10, 0, 0 },  // past the band count
        { 31, 0, 0 },  // past the band table
        { -2, 0, 0 },
        { 0, 2, 0 },   // only two channels are kept
        { 0, -1, 0 },
    };
    for (const auto& r : rows) EXPECT_EQ(holder.SetBandValue(r.band, r.channel, 3.0f), r.answer) << r.band << "/" << r.channel;
}

TEST(CEqualizerHolder, SetupChoosesWidthCentresAndDefaults)
{
    cohost::SetEngineLogSink([](const std::string&) {});
    const struct {
        int bands;
        uint32_t rate;
        double width, first, last;
    } rows[] = {
        { 10, 44100, 1.0, 40, 16000 },
        { 15, 48000, 2.0 / 3.0, 25, 16000 },
        { 25, 44100, 1.0 / 3.0, 63, 16000 },
        { 31, 48000, 1.0 / 3.0, 20, 20000 },
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.bands);
        CEqualizerHolder holder;
        ASSERT_EQ(holder.SetBandCount(r.bands), 1);
        ASSERT_EQ(holder.Setup(2, r.rate), 1);
        EXPECT_DOUBLE_EQ(holder.GetBandWidth(), r.width);
        EXPECT_DOUBLE_EQ(holder.GetBandCentre(0), r.first);
        EXPECT_DOUBLE_EQ(holder.GetBandCentre(r.bands - 1), r.last);
        EXPECT_FLOAT_EQ(holder.GetBandValue(0, 0), 4.485f);
        EXPECT_FLOAT_EQ(holder.GetBandValue(9, 1), 0.385f);
        if (r.bands > 10) {
            EXPECT_FLOAT_EQ(holder.GetBandValue(10, 0), 0.0f);
        }
        EXPECT_FLOAT_EQ(holder.GetPreampValue(1), 18.0f);
    }
    cohost::SetEngineLogSink({});
}

TEST(CEqualizer, CoefficientsAndLevelConversions)
{
    // 1 kHz, one octave, 44.1 kHz: worked by hand from the band formula.
    const auto c = CEqualizer::ComputeCoefficients(1000.0, 1.0, 44100.0);
    ASSERT_TRUE(c.bHasRoot);
    EXPECT_NEAR(c.fBeta, 0.9041631, 1e-6);
    EXPECT_NEAR(c.fAlpha, 0.0479185, 1e-6);
    EXPECT_NEAR(c.fGamma, 1.8848691, 1e-6);
    EXPECT_NEAR(CEqualizer::BandGainFactor(0.0), 0.0, 1e-9); // 0 dB adds nothing to the dry path
    EXPECT_NEAR(CEqualizer::PreampFactor(0.0), 1.0, 1e-6);
    EXPECT_NEAR(CEqualizer::PreampFactor(10.0), 2.0, 1e-3); // 10 level units double the signal
}

TEST(CEqualizer, ABoostedBandLiftsItsOwnFrequency)
{
    cohost::SetEngineLogSink([](const std::string&) {});
    auto response = [](double hz) {
        CEqualizerHolder holder;
        holder.SetBandCount(10);
        holder.Setup(2, 44100);
        for (int b = 0; b < 10; ++b)
            for (int ch = 0; ch < 2; ++ch) holder.SetBandValue(b, ch, b == 5 ? 20.0f : 0.0f); // 1 kHz up 20 dB
        for (int ch = 0; ch < 2; ++ch) holder.SetBandValue(-1, ch, 0.0f);
        auto pcm = enginetest::Tone(hz, 44100, 2, 8192, 4000.0);
        const double in = Rms(pcm, 4096);
        holder.Process(pcm.data(), int32_t(pcm.size() * 2));
        EXPECT_TRUE(holder.IsActive());
        return Rms(pcm, 4096) / in;
    };
    const double at1k = response(1000.0);
    const double at8k = response(8000.0);
    EXPECT_NEAR(at8k, 0.25, 0.05); // bands at 0 dB: the dry quarter only
    EXPECT_GT(at1k, 2.0 * at8k);
    cohost::SetEngineLogSink({});
}

TEST(CEqualizer, LoudInputIsClampedNotWrapped)
{
    cohost::SetEngineLogSink([](const std::string&) {});
    CEqualizerHolder holder;
    holder.SetBandCount(10);
    holder.Setup(2, 44100);
    auto pcm = enginetest::Tone(200.0, 44100, 2, 4096, 32000.0);
    holder.Process(pcm.data(), int32_t(pcm.size() * 2));
    int sign_flips_at_peak = 0;
    for (size_t i = 2; i < pcm.size(); i += 2)
        if ((pcm[i] == 32767 && pcm[i - 2] < -30000) || (pcm[i] == -32768 && pcm[i - 2] > 30000)) ++sign_flips_at_peak;
    EXPECT_EQ(sign_flips_at_peak, 0);
    cohost::SetEngineLogSink({});
}

} // namespace
