// Drawing a full 375 x 667 screen headless: a window holding a table of 50
// labelled cells (each with a picture, a title and a subtitle, ten of them
// in view), rendered and encoded as PNG. Frames per second are printed as
// items per second; beside them, the same window without any text and a
// bare PNG encoding of an empty screen show what the text and the encoder
// cost.
#include "platform/MainLoop.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

#include <benchmark/benchmark.h>

#include <filesystem>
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

} // namespace

BENCHMARK_MAIN();
