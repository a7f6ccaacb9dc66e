// Drawing a full 375 x 667 screen headless: a window holding a table of 50
// labelled cells (each with a picture, a title and a subtitle, ten of them
// in view), rendered and encoded as PNG. Frames per second are printed as
// items per second; beside them, the same window without any text and a
// bare PNG encoding of an empty screen show what the text and the encoder
// cost.
//
// The desktop window: the table scrolled a step per frame and drawn at
// scale 2 as the window draws it (beside a plain cairo fill of the same
// surface, the floor), and an idle shown window's CPU and wake-ups per second
// under a virtual X server (beside an idle main loop with no window).
#include "CpuTime.h"
#include "support/XvfbServer.h"

#include "platform/MainLoop.h"
#include "platform/ui/DesktopCanvas.h"
#include "platform/ui/DesktopWindow.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

class Cells : public ui::UITableViewDataSource {
public:
    explicit Cells(bool withText) : m_withText(withText)
    {
        platform::Image avatar(40, 40);
        avatar.fill(platform::Color{0.85, 0.24, 1, 1});
        m_avatar = ui::UIImage::withBitmap(avatar, "avatar");
    }
    size_t numberOfRows(ui::UITableView&, size_t) override { return 50; }
    std::shared_ptr<ui::UITableViewCell> cellForRow(ui::UITableView& table, ui::IndexPath path) override
    {
        auto cell = table.dequeueReusableCell("cell");
        if (!cell)
            cell = ui::make<ui::UITableViewCell>("cell");
        cell->imageView().setImage(m_avatar);
        if (m_withText) {
            cell->textLabel().setText("主播 " + std::to_string(path.row) + " 正在直播 \xF0\x9F\x8E\x81 live now");
            cell->textLabel().setFont(platform::Font::systemFont(15));
        }
        return cell;
    }

private:
    bool m_withText;
    ui::UIImagePtr m_avatar;
};

struct Screen {
    explicit Screen(bool withText) : cells(withText)
    {
        platform::MainLoop::main().bindToCurrentThread();
        window = ui::make<ui::UIWindow>(ui::Rect(0, 0, 375, 667));
        window->setBackgroundColor(ui::whiteColor());
        table = ui::make<ui::UITableView>(ui::Rect(0, 0, 375, 667));
        table->setRowHeight(66.7);
        table->setDataSource(&cells);
        window->addSubview(table);
        table->reloadData();
    }
    Cells cells;
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UITableView> table;
};

const std::filesystem::path kOut = std::filesystem::temp_directory_path() / "velmora-bench-ui.png";

void BM_RenderFiftyCellScreenToPng(benchmark::State& state)
{
    Screen screen(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(ui::renderPng(*screen.window, kOut));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames (items) per second, 375x667, text and pictures");
}
BENCHMARK(BM_RenderFiftyCellScreenToPng)->Unit(benchmark::kMillisecond);

// Reference: the same screen with pictures but no text.
void BM_ReferenceRenderWithoutText(benchmark::State& state)
{
    Screen screen(false);
    for (auto _ : state)
        benchmark::DoNotOptimize(ui::renderPng(*screen.window, kOut));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("reference: no text");
}
BENCHMARK(BM_ReferenceRenderWithoutText)->Unit(benchmark::kMillisecond);

// Reference: encoding a blank 375x667 picture, the floor of any frame.
void BM_ReferenceEncodeBlankPng(benchmark::State& state)
{
    platform::Image blank(375, 667);
    blank.fill(platform::Color{1, 1, 1, 1});
    for (auto _ : state)
        benchmark::DoNotOptimize(blank.writePng(kOut));
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("reference: PNG of a blank screen");
}
BENCHMARK(BM_ReferenceEncodeBlankPng)->Unit(benchmark::kMillisecond);

// The desktop window's frame: the table a step further down each time, drawn
// at scale 2 and compared with the frame before.
void BM_ScrollFiftyCellTableAtScale2(benchmark::State& state)
{
    Screen screen(true);
    ui::DesktopCanvas canvas(ui::Size{375, 667}, 2);
    const double bottom = 50 * 66.7 - 667;
    double offset = 0;
    size_t changedPixels = 0;
    for (auto _ : state) {
        offset = offset + 7 > bottom ? 0 : offset + 7;
        screen.table->setContentOffset(ui::Point{0, offset});
        for (const auto& area : canvas.draw({screen.window.get()}))
            changedPixels += size_t(area.width) * size_t(area.height);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["changed px/frame"] = double(changedPixels) / double(std::max<int64_t>(1, state.iterations()));
    state.SetLabel("frames (items) per second, 750x1334 pixels");
}
BENCHMARK(BM_ScrollFiftyCellTableAtScale2)->Unit(benchmark::kMillisecond);

// Floor: one plain cairo fill of a surface of the same size per frame.
void BM_FloorCairoFillAtScale2(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 750, 1334);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("floor: plain cairo fill, 750x1334");
}
BENCHMARK(BM_FloorCairoFillAtScale2)->Unit(benchmark::kMillisecond);

// Runs the main loop idle for two seconds and reports its wake-ups (times it
// was about to sleep again) and the process's CPU per second.
void measureIdle(benchmark::State& state, const std::function<size_t()>& desktopWakes)
{
    auto& loop = platform::MainLoop::main();
    size_t wakes = 0;
    const auto observer = loop.addBeforeWaitingObserver([&wakes] { ++wakes; });
    constexpr double kSeconds = 2;
    for (auto _ : state) {
        wakes = 0;
        const size_t desktopBefore = desktopWakes();
        const double cpuBefore = bench_ui::cpuSeconds(RUSAGE_SELF);
        loop.runUntil([] { return false; }, std::chrono::milliseconds(int(kSeconds * 1000)));
        // The time-out's own return is not a wake-up.
        state.counters["wakeups/s"] = double(wakes > 0 ? wakes - 1 : 0) / kSeconds;
        state.counters["desktop wakes/s"] = double(desktopWakes() - desktopBefore) / kSeconds;
        state.counters["CPU %"] = (bench_ui::cpuSeconds(RUSAGE_SELF) - cpuBefore) / kSeconds * 100;
    }
    loop.removeBeforeWaitingObserver(observer);
}

void BM_IdleShownWindow(benchmark::State& state)
{
    platform::MainLoop::main().bindToCurrentThread();
    if (!test_support::XvfbServer::available()) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    test_support::XvfbServer x(1024, 1400);
    Screen screen(true);
    screen.window->makeKeyAndVisible();
    std::string error;
    auto window = ui::DesktopWindow::open(2, "bench_ui", error);
    if (!window) {
        state.SkipWithError(error.c_str());
        return;
    }
    platform::MainLoop::main().runUntil([&] { return window->isOnScreen(); }, std::chrono::seconds(10));
    measureIdle(state, [&] { return window->desktopWakes(); });
    state.SetLabel("idle window 375x667 at scale 2 under Xvfb");
    window.reset();
    ui::UIApplication::sharedApplication().reset();
}
BENCHMARK(BM_IdleShownWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

// Floor: the same idle time of a main loop with no window.
void BM_FloorIdleMainLoop(benchmark::State& state)
{
    platform::MainLoop::main().bindToCurrentThread();
    measureIdle(state, [] { return size_t(0); });
    state.SetLabel("floor: idle main loop, no window");
}
BENCHMARK(BM_FloorIdleMainLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
