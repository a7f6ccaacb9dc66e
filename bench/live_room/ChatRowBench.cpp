// Building one row of the room's chat list: the line and its shadow copy
// laid out once each, as the chat list does when a line enters it (badge
// view, name link, layout for three quarters of the screen). Printed beside
// the kit's plain label measuring the same text in the same font and width,
// in the same run.
#include "live_room/XXChatCell.h"
#include "model/VMMessageItem.h"
#include "platform/MainLoop.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UILabel.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <string>

namespace {

const std::string kText = "大家晚上好 🎉 今天唱什么歌呀";

std::shared_ptr<VMMessageItem> line()
{
    auto item = std::make_shared<VMMessageItem>();
    item->setChatType(0);
    item->fromID = 3001;
    item->fromName = "Ann";
    item->content = kText;
    item->givenGiftLevel = 12;
    item->givenGiftBase = 3;
    return item;
}

void BM_ChatRowBothContainers(benchmark::State& state)
{
    platform::MainLoop::main().bindToCurrentThread();
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
    const auto item = line();
    for (auto _ : state) {
        auto front = XXChatCell::updateWithMessageItem(item);
        auto shadow = XXChatCell::updateWithMessageItem(item);
        shadow->attributedText().setTextColor(ui::Color{0, 0, 0, 0.6});
        benchmark::DoNotOptimize(front->textHeight() + shadow->textHeight());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_PlainLabelMeasure(benchmark::State& state)
{
    platform::MainLoop::main().bindToCurrentThread();
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
    const std::string text = "  Ann: " + kText;
    const double width = XXChatCell::layoutWidth();
    for (auto _ : state) {
        ui::UILabel label;
        label.setFont(Extention::pingfangRFontWithSize(18));
        label.setNumberOfLines(0);
        label.setText(text);
        benchmark::DoNotOptimize(label.sizeThatFits(ui::Size{width, std::numeric_limits<double>::max()}));
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_ChatRowBothContainers);
BENCHMARK(BM_PlainLabelMeasure);
BENCHMARK_MAIN();
