// Costs of the karaoke engine's hot and start-up paths. The voice pitch
// analyzer runs once per mic-stream tick on 1536 samples, which is 34.8 ms of
// audio at 44100 Hz: that is the real-time budget of a call (the counter
// "budget_ms"); beside it, six bare 512-point FFTW real transforms (the
// analyzer's three forward and three inverse ones) timed in the same run show
// how much of a call is the transforms. Then the analyzer's construction (its
// tables) and loading the largest song a stage accepts ids for (4999 notes,
// 2999 words).
#include "karaoke/engine/CSongStage.h"
#include "karaoke/engine/VoicePitchAnalyzer.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kBudgetMs = 1536.0 / 44100.0 * 1000.0;

std::vector<int16_t> tone()
{
    // A sawtooth at 220 Hz: a voice's harmonics.
    std::vector<int16_t> samples(1536 * 16);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double phase = std::fmod(i * 220.0 / 44100.0, 1.0);
        samples[i] = int16_t((phase * 2.0 - 1.0) * 9000.0);
    }
    return samples;
}

std::vector<int16_t> noise()
{
    std::mt19937 random(3);
    std::normal_distribution<double> value(0.0, 3000.0);
    std::vector<int16_t> samples(1536 * 16);
    for (int16_t& s : samples)
        s = int16_t(std::clamp(value(random), -32768.0, 32767.0));
    return samples;
}

void analyze(benchmark::State& state, const std::vector<int16_t>& samples)
{
    VoicePitchAnalyzer analyzer(44100, 1536);
    size_t frame = 0;
    for (auto _ : state) {
        float best = 0;
        benchmark::DoNotOptimize(analyzer.Process(samples.data() + frame * 1536, &best));
        frame = (frame + 1) % 16;
    }
    state.counters["budget_ms"] = kBudgetMs;
}

void BM_AnalyzerOnTone(benchmark::State& state)
{
    static const std::vector<int16_t> samples = tone();
    analyze(state, samples);
    state.SetLabel("one call, 1536 samples");
}
BENCHMARK(BM_AnalyzerOnTone)->Unit(benchmark::kMicrosecond);

void BM_AnalyzerOnNoise(benchmark::State& state)
{
    static const std::vector<int16_t> samples = noise();
    analyze(state, samples);
    state.SetLabel("one call, 1536 samples");
}
BENCHMARK(BM_AnalyzerOnNoise)->Unit(benchmark::kMicrosecond);

void BM_SixBareFftwTransforms(benchmark::State& state)
{
    float* real = fftwf_alloc_real(512);
    fftwf_complex* spectrum = fftwf_alloc_complex(257);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(512, real, spectrum, FFTW_ESTIMATE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(512, spectrum, real, FFTW_ESTIMATE);
    for (int i = 0; i < 512; ++i)
        real[i] = float(std::sin(i * 0.1));
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            fftwf_execute(forward);
            fftwf_execute(inverse);
        }
        benchmark::DoNotOptimize(real[7]);
    }
    state.counters["budget_ms"] = kBudgetMs;
    state.SetLabel("reference: 3 forward + 3 inverse, 512 points");
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(real);
    fftwf_free(spectrum);
}
BENCHMARK(BM_SixBareFftwTransforms)->Unit(benchmark::kMicrosecond);

void BM_AnalyzerConstruction(benchmark::State& state)
{
    for (auto _ : state) {
        VoicePitchAnalyzer analyzer(44100, 1536);
        benchmark::DoNotOptimize(&analyzer);
    }
}
BENCHMARK(BM_AnalyzerConstruction)->Unit(benchmark::kMillisecond);

// A song file image: three leading bytes, one track of 2999 sentence-opening
// words over 4999 notes of 0.1 s, 480 ticks a quarter at 500000 us.
std::vector<uint8_t> largestSong()
{
    std::vector<uint8_t> events;
    auto varLen = [&](uint32_t value) {
        uint8_t bytes[4];
        int n = 0;
        do {
            bytes[n++] = uint8_t(value & 0x7F);
            value >>= 7;
        } while (value);
        while (n > 1)
            events.push_back(uint8_t(bytes[--n] | 0x80));
        events.push_back(bytes[0]);
    };
    auto meta = [&](uint32_t delta, uint8_t type, const std::string& data) {
        varLen(delta);
        events.insert(events.end(), {0xFF, type});
        varLen(uint32_t(data.size()));
        events.insert(events.end(), data.begin(), data.end());
    };
    meta(0, 0x51, std::string("\x07\xA1\x20", 3));
    for (int note = 0; note < 4999; ++note) {
        if (note < 2999)
            meta(0, 0x05, note % 4 == 0 ? "<sentence @type=1>la" : "la");
        varLen(0);
        events.insert(events.end(), {0x90, uint8_t(48 + note % 24), 90});
        varLen(96);
        events.insert(events.end(), {0x80, uint8_t(48 + note % 24), 0});
    }
    meta(0, 0x2F, "");
    std::vector<uint8_t> image{0, 0, 0, 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
    const uint32_t length = uint32_t(events.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        image.push_back(uint8_t(length >> shift));
    image.insert(image.end(), events.begin(), events.end());
    return image;
}

void BM_LoadLargestSong(benchmark::State& state)
{
    const std::vector<uint8_t> image = largestSong();
    for (auto _ : state) {
        CSongStage stage;
        if (!stage.LoadSong(image.data(), int32_t(image.size())))
            state.SkipWithError("the song did not load");
        benchmark::DoNotOptimize(stage.GetSentenceCount());
    }
    state.SetLabel("4999 notes, 2999 words");
}
BENCHMARK(BM_LoadLargestSong)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
