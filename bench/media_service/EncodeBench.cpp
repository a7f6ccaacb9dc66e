// The broadcast's H.264 encoding speed at 432 x 768, 16 frames/s, as a
// multiple of real time, beside Debian's ffmpeg encoding the same synthetic
// pictures with the same x264 settings in the same run (the reference).
#include "peers/MediaTools.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/SyntheticVideoSource.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The ffmpeg arguments further down spell this size and rate out as "432x768" and "16". They must
// change together, because raw video has no header and ffmpeg would cut the file into wrong
// frames.
constexpr int kWidth = 432;
constexpr int kHeight = 768;
constexpr int kFps = 16;
constexpr int kFrames = 160;  // ten seconds of video

// Drawn on the first call and then shared. Both benchmarks call this before their timed loop, so
// drawing is not in the figures.
const std::vector<platform::VideoFrame>& pictures()
{
    static const std::vector<platform::VideoFrame> frames = [] {
        std::vector<platform::VideoFrame> out(kFrames);
        for (int i = 0; i < kFrames; ++i) {
            out[size_t(i)].allocate(kWidth, kHeight);
            platform::SyntheticVideoSource::drawPattern(out[size_t(i)], uint64_t(i), false);
        }
        return out;
    }();
    return frames;
}

platform::H264Encoder::Settings broadcastSettings()
{
    platform::H264Encoder::Settings s;
    s.width = kWidth;
    s.height = kHeight;
    s.framesPerSecond = kFps;
    // Both bit rates and the key frame interval are repeated as literals in the ffmpeg arguments;
    // the comparison holds only while the two sets agree.
    s.bitRate = 1126400;
    s.maxBitRate = 1433600;
    s.keyFrameInterval = 16;
    s.profile = platform::H264Encoder::Profile::Baseline;
    s.preset = "veryfast";
    s.zeroLatency = true;
    return s;
}

void BM_CaptureEncoder(benchmark::State& state)
{
    const auto& frames = pictures();
    for (auto _ : state) {
        // A new encoder per iteration puts opening and flushing inside the measured time, just as
        // the reference pays for a whole ffmpeg run.
        platform::H264Encoder encoder;
        if (!encoder.open(broadcastSettings())) {
            state.SkipWithError(encoder.error().c_str());
            return;
        }
        std::vector<platform::H264Encoder::AccessUnit> units;
        for (int i = 0; i < kFrames; ++i)
            encoder.encode(frames[size_t(i)].i420.data(), i, units);
        encoder.flush(units);
        benchmark::DoNotOptimize(units.data());
    }
    // Three iterations encode 3 * 160 / 16 = 30 seconds of video; kIsRate divides that by the
    // elapsed time, so 1.5 seconds of work reads as 20 times real time.
    const double seconds = state.iterations() * double(kFrames) / kFps;
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CaptureEncoder)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_FfmpegCommandLine(benchmark::State& state)
{
    const auto raw = std::filesystem::temp_directory_path() / "velmora-bench-432x768.yuv";
    {
        // The inner block closes the stream, so the buffered frames are in the file before ffmpeg
        // opens it.
        std::ofstream out(raw, std::ios::binary);
        for (const auto& f : pictures())
            out.write(reinterpret_cast<const char*>(f.i420.data()), std::streamsize(f.i420.size()));
    }
    const std::vector<std::string> argv{
        "ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "432x768", "-r", "16",
        "-i", raw.string(), "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "baseline",
        "-b:v", "1126400", "-maxrate", "1433600", "-bufsize", "1433600", "-g", "16", "-keyint_min", "16", "-bf", "0",
        "-threads", "1", "-x264-params", "scenecut=0", "-f", "null", "-"};
    // The library may call this function several times while it settles the iteration count; the
    // static flag prints the command once.
    static bool printed = false;
    if (!printed) {
        std::string line;
        for (const auto& a : argv)
            line += a + " ";
        std::printf("reference: %s\n", line.c_str());
        printed = true;
    }
    for (auto _ : state) {
        const auto result = peers::runTool(argv);
        if (result.exitCode != 0) {
            state.SkipWithError("ffmpeg failed");
            // Leaving the loop with break, not return, still reaches the removal of the raw file
            // below.
            break;
        }
    }
    const double seconds = state.iterations() * double(kFrames) / kFps;
    state.counters["x_realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    std::filesystem::remove(raw);
}
// The encoding happens in a child process, whose work this process's CPU time would miss, so the
// rate has to use wall time.
BENCHMARK(BM_FfmpegCommandLine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
