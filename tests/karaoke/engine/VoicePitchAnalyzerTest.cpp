// The voice pitch analyzer on tones sox makes (44100 Hz, 16-bit, 1536 samples
// a call), and the real FFT it stands on against a direct DFT.
#include "SongFiles.h"

#include "karaoke/engine/VoicePitchAnalyzer.h"
#include "platform/media/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <random>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Every answer of the analyzer over the samples, one per whole frame.
std::vector<float> analyze(const std::vector<int16_t>& samples)
{
    VoicePitchAnalyzer analyzer(44100, 1536);
    std::vector<float> answers;
    for (size_t at = 0; at + 1536 <= samples.size(); at += 1536) {
        float best = -1;
        answers.push_back(analyzer.Process(samples.data() + at, &best));
    }
    return answers;
}

TEST(RealFft, ForwardIsTwiceTheDftInPackedFormAndInverseIsUnnormalised)
{
    constexpr int n = 512;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    std::vector<float> in(n);
    for (float& x : in)
        x = value(random);

    platform::RealFft fft(9);
    ASSERT_EQ(fft.size(), n);
    std::vector<float> re(n / 2);
    std::vector<float> im(n / 2);
    fft.forward(in.data(), re.data(), im.data());
    auto dft = [&](int k, double& outRe, double& outIm) {
        outRe = outIm = 0;
        for (int t = 0; t < n; ++t) {
            outRe += in[size_t(t)] * std::cos(2 * kPi * k * t / n);
            outIm -= in[size_t(t)] * std::sin(2 * kPi * k * t / n);
        }
    };
    double dr = 0;
    double di = 0;
    dft(0, dr, di);
    EXPECT_NEAR(re[0], 2 * dr, 0.5);
    dft(n / 2, dr, di);
    EXPECT_NEAR(im[0], 2 * dr, 0.5);  // the half-rate value rides in bin 0
    for (int k : {1, 2, 37, 128, 255}) {
        dft(k, dr, di);
        EXPECT_NEAR(re[size_t(k)], 2 * dr, 0.5) << k;
        EXPECT_NEAR(im[size_t(k)], 2 * di, 0.5) << k;
    }

    // Inverse of the forward result: 2 x n times the input.
    std::vector<float> back(n);
    fft.inverse(re.data(), im.data(), back.data());
    for (int t = 0; t < n; t += 31)
        EXPECT_NEAR(back[size_t(t)], 2.0 * n * in[size_t(t)], 2.0 * n * 0.01) << t;
}

TEST(VoicePitchAnalyzer, VoiceLikeTonesAreHeardWithinTwoPercentFromTheThirdCall)
{
    // A sawtooth carries every harmonic, as a sung vowel does.
    for (int frequency : {110, 196, 220, 330, 440, 660, 880}) {
        const auto answers = analyze(songfiles::sox("synth 0.5 sawtooth " + std::to_string(frequency) + " vol 0.3"));
        ASSERT_GE(answers.size(), 10u);
        for (size_t call = 2; call < answers.size(); ++call)
            EXPECT_NEAR(answers[call], frequency, frequency * 0.02) << frequency << " Hz, call " << call + 1;
    }
}

TEST(VoicePitchAnalyzer, PureSinesAreHeardWithinTwoPercentFromTheThirdCall)
{
    // A pure sine has no harmonics to pin the period, so its answer is its one
    // spectral peak, interpolated between bins 43 Hz apart. Below 110 Hz that
    // peak leans on its mirror image at the negative frequency and reads a
    // little flat: 100 Hz is held to 4 %.
    struct Row {
        int frequency;
        double tolerance;
    };
    const Row rows[] = {{110, 0.02}, {196, 0.02}, {220, 0.02}, {330, 0.02}, {440, 0.02},
                        {660, 0.02}, {880, 0.02}, {100, 0.04}};
    for (const Row& row : rows) {
        for (const char* volume : {"0.1", "0.9"}) {
            const auto answers =
                analyze(songfiles::sox("synth 0.5 sine " + std::to_string(row.frequency) + " vol " + volume));
            ASSERT_GE(answers.size(), 10u);
            for (size_t call = 2; call < answers.size(); ++call)
                EXPECT_NEAR(answers[call], row.frequency, row.frequency * row.tolerance)
                    << row.frequency << " Hz at vol " << volume << ", call " << call + 1;
        }
    }
}

// Every key from 40 to 81 (82 Hz to 880 Hz) as a pure sine, quiet and loud:
// the answer is the tone's pitch whatever its loudness, on every key where a
// voice-like tone (a sawtooth) is heard right.
TEST(VoicePitchAnalyzer, ChromaticSineSweepDoesNotDependOnLoudness)
{
    const auto within = [](const std::vector<float>& answers, double frequency, std::string& why) {
        if (answers.size() < 10) {
            why = "too few calls";
            return false;
        }
        for (size_t call = 2; call < answers.size(); ++call)
            if (std::fabs(answers[call] - frequency) > frequency * 0.02) {
                why = "call " + std::to_string(call + 1) + " answered " + std::to_string(answers[call]);
                return false;
            }
        return true;
    };
    std::string voiceMisses;
    int keys = 0;
    for (int key = 40; key <= 81; ++key) {
        const double frequency = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        char hz[32];
        std::snprintf(hz, sizeof hz, "%.3f", frequency);
        std::string why;
        if (!within(analyze(songfiles::sox(std::string("synth 0.5 sawtooth ") + hz + " vol 0.3")), frequency, why)) {
            voiceMisses += " " + std::to_string(key);
            continue;
        }
        ++keys;
        for (const char* volume : {"0.3", "0.9"}) {
            const auto answers = analyze(songfiles::sox(std::string("synth 0.5 sine ") + hz + " vol " + volume));
            EXPECT_TRUE(within(answers, frequency, why))
                << "key " << key << " (" << hz << " Hz) at vol " << volume << ": " << why;
        }
    }
    EXPECT_GE(keys, 38) << "keys a voice-like tone misses:" << voiceMisses;
}

TEST(VoicePitchAnalyzer, ASineWithItsOctaveKeepsTheFundamental)
{
    // Two partials are a voice to the analysis, not a single tone: the answer
    // stays the fundamental the autocorrelation finds.
    const auto answers = analyze(songfiles::sox("synth 0.5 sine 220 sine 440 remix 1,2 vol 0.3"));
    ASSERT_GE(answers.size(), 10u);
    for (size_t call = 2; call < answers.size(); ++call)
        EXPECT_NEAR(answers[call], 220.0f, 220.0f * 0.02) << "call " << call + 1;
}

// A low voice's fundamental often outweighs its harmonics; its octave a
// little below it (-10 dB) or barely there (-34 dB, near the threshold of the
// peak picking) must not pull the reading sharp, from the lowest pitch the
// analyzer reads (80 Hz) to the highest (950 Hz), quiet or loud.
TEST(VoicePitchAnalyzer, AWeakOctaveDoesNotPullTheFundamentalSharp)
{
    const double fundamentals[] = {80.0,   82.41,  92.5,   103.83, 116.54, 130.81, 155.56, 174.61, 196.0,
                                   246.94, 293.66, 349.23, 440.0,  523.25, 659.26, 783.99, 880.0,  950.0};
    struct Row {
        double octaveDb;
        const char* why;
    };
    const Row rows[] = {
        {-10, "an octave a third of the fundamental's amplitude"},
        {-34, "an octave at the edge of the peak threshold: one peak in some windows, two in others"},
    };
    for (const Row& row : rows) {
        const double octave = std::pow(10.0, row.octaveDb / 20.0);
        for (double f : fundamentals) {
            for (const char* volume : {"0.1", "0.9"}) {
                char effects[160];
                std::snprintf(effects, sizeof effects, "synth 0.5 sine %.3f sine %.3f remix 1v%.5f,2v%.5f vol %s", f,
                              2 * f, 1 / (1 + octave), octave / (1 + octave), volume);
                const auto answers = analyze(songfiles::sox(effects));
                ASSERT_GE(answers.size(), 10u);
                for (size_t call = 2; call < answers.size(); ++call)
                    EXPECT_NEAR(answers[call], f, f * 0.02)
                        << f << " Hz, octave at " << row.octaveDb << " dB, vol " << volume << ", call " << call + 1
                        << ": " << row.why;
            }
        }
    }
}

TEST(VoicePitchAnalyzer, SquareWaveIsNotTakenAnOctaveDown)
{
    const auto answers = analyze(songfiles::sox("synth 0.5 square 220 vol 0.3"));
    ASSERT_GE(answers.size(), 10u);
    for (size_t call = 2; call < answers.size(); ++call) {
        EXPECT_GT(std::fabs(answers[call] - 110.0f), 20.0f) << "call " << call + 1;
        EXPECT_NEAR(answers[call], 220.0f, 220.0f * 0.02) << "call " << call + 1;
    }
}

TEST(VoicePitchAnalyzer, SilenceAndFaintNoiseAreNoVoice)
{
    const auto silence = analyze(std::vector<int16_t>(1536 * 4, 0));
    for (float answer : silence)
        EXPECT_EQ(answer, 0.0f);
    // -60 dBFS of white noise.
    const auto noise = analyze(songfiles::sox("synth 0.5 whitenoise vol 0.001"));
    ASSERT_GE(noise.size(), 10u);
    for (float answer : noise)
        EXPECT_EQ(answer, 0.0f);
}

TEST(VoicePitchAnalyzer, AnswersStopAt950Hz)
{
    const auto answers = analyze(songfiles::sox("synth 0.5 sine 1200 vol 0.5"));
    ASSERT_GE(answers.size(), 10u);
    for (float answer : answers)
        EXPECT_LE(answer, 950.0f);
}

TEST(VoicePitchAnalyzer, OtherFrameLengthsAnswerNothing)
{
    VoicePitchAnalyzer analyzer(44100, 1024);
    const auto tone = songfiles::sox("synth 0.1 sine 440 vol 0.5");
    float best = -1;
    EXPECT_EQ(analyzer.Process(tone.data(), &best), 0.0f);
    EXPECT_EQ(best, 0.0f);
}

} // namespace
