// Decoding a 720 x 720 JPEG avatar (baseline, 4:2:0, quality 90, made by
// cjpeg) through the kit's picture reader, beside Debian's djpeg decoding
// the same file in the same run. Compare our CPU column with djpeg's Time
// column, which is the CPU time the djpeg process used (so a loaded machine
// does not count against it); that includes starting the program, and its
// line with "-scale 1/8" shows about what the start costs.
#include "CpuTime.h"
#include "peers/MediaTools.h"
#include "platform/ImageDecoder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const std::filesystem::path& avatarFile()
{
    static const std::filesystem::path path = [] {
        const auto dir = std::filesystem::temp_directory_path();
        const auto ppm = dir / ("velmora-bench-avatar-" + std::to_string(getpid()) + ".ppm");
        const auto jpeg = dir / ("velmora-bench-avatar-" + std::to_string(getpid()) + ".jpg");
        // A face-like picture: smooth gradients and some detail, as a photo has.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n720 720\n255\n";
        for (int y = 0; y < 720; ++y)
            for (int x = 0; x < 720; ++x) {
                const int dx = x - 360, dy = y - 330;
                const bool face = dx * dx + dy * dy < 200 * 200;
                out.put(char(face ? 230 - y / 8 : x * 255 / 719));
                out.put(char(face ? 190 - y / 10 : y * 255 / 719));
                out.put(char(face ? 160 + ((x ^ y) & 15) : 128 + ((x * y) & 63)));
            }
        out.close();
        peers::runTool({"cjpeg", "-quality", "90", "-outfile", jpeg.string(), ppm.string()});
        std::filesystem::remove(ppm);
        return jpeg;
    }();
    return path;
}

std::vector<uint8_t> avatarBytes()
{
    std::ifstream in(avatarFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_DecodeAvatarJpeg(benchmark::State& state)
{
    const auto bytes = avatarBytes();
    if (bytes.empty()) {
        state.SkipWithError("cjpeg could not make the avatar");
        return;
    }
    for (auto _ : state) {
        auto image = platform::ImageDecoder::decode(bytes);
        if (!image || image->width() != 720) {
            state.SkipWithError("the avatar did not decode");
            return;
        }
        benchmark::DoNotOptimize(image);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("ours: 720x720 JPEG to RGBA in memory");
}
BENCHMARK(BM_DecodeAvatarJpeg)->Unit(benchmark::kMillisecond);

void runDjpeg(benchmark::State& state, std::vector<std::string> argv, const char* label)
{
    avatarFile();
    for (auto _ : state) {
        const double before = bench_ui::cpuSeconds(RUSAGE_CHILDREN);
        if (peers::runTool(argv).exitCode != 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
        state.SetIterationTime(bench_ui::cpuSeconds(RUSAGE_CHILDREN) - before);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(label);
}

// Reference: djpeg decoding the same file to PPM.
void BM_ReferenceDjpegSameFile(benchmark::State& state)
{
    runDjpeg(state, {"djpeg", "-ppm", "-outfile", "/dev/null", avatarFile().string()},
             "reference: djpeg, same file, process start included");
}
BENCHMARK(BM_ReferenceDjpegSameFile)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reference: djpeg at 1/8 scale does almost no decoding work, so this is
// about the cost of starting the program.
void BM_ReferenceDjpegStart(benchmark::State& state)
{
    runDjpeg(state, {"djpeg", "-scale", "1/8", "-ppm", "-outfile", "/dev/null", avatarFile().string()},
             "reference: djpeg at 1/8 scale, about its start alone");
}
BENCHMARK(BM_ReferenceDjpegStart)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
