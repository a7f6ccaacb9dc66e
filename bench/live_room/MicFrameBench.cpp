// The mic video view's cost per frame: setImageBuffer copies the frame and
// draws it into the view's surface; beside it, a plain memcpy of the same
// frame as the floor any copy pays. Sizes are the mics' 432 x 768 and
// 720 x 1280; the view is mic 2's circle (100 x 178 points).
#include "live_room/XXZovuMediaView.h"
#include "model/VMTempData.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIApplication.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> frame(int w, int h)
{
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7);
    return rgb;
}

void BM_Memcpy(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto source = frame(w, h);
    std::vector<uint8_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
    }
}

void BM_SetImageBuffer(benchmark::State& state)
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    ui::UIApplication::sharedApplication().becomeActive();
    VMTempData::instance().isDraw = true;
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto source = frame(w, h);
    auto view = std::make_shared<XXZovuMediaView>(ui::Rect(0, 0, 100, 178), false);
    for (auto _ : state) {
        view->setImageBuffer(source.data(), h, w);
        loop.drain(); // the redraw requests it posts
    }
    state.counters["drawn"] = view->drawnFrames();
}

} // namespace

BENCHMARK(BM_Memcpy)->Args({432, 768})->Args({720, 1280})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetImageBuffer)->Args({432, 768})->Args({720, 1280})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
