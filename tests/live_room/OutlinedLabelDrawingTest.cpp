// The labels that outline their text (the room's small texts, the gift
// banner's count, the custom label) draw it twice in two colours. Drawing is
// not a change: a window showing one must go quiet once it is drawn, or the
// room redraws the label and the video under it sixty times a second.
#include "app_kit/widgets/UICustomLabel.h"
#include "live_room/UIXLabel.h"
#include "live_room/XXLabel.h"

#include "platform/MainLoop.h"
#include "platform/ui/DesktopCanvas.h"
#include "platform/ui/UIWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct OutlinedLabelCase {
    const char* name;
    std::function<std::shared_ptr<ui::UILabel>()> make;
};

class OutlinedLabelDrawing : public ::testing::TestWithParam<OutlinedLabelCase> {
protected:
    void SetUp() override { platform::MainLoop::main().bindToCurrentThread(); }
    void TearDown() override { ui::UIView::setChangeObserver({}); }
};

TEST_P(OutlinedLabelDrawing, DrawingItTellsTheWindowOfNoChange)
{
    auto window = ui::make<ui::UIWindow>(ui::Rect(0, 0, 200, 100));
    window->setBackgroundColor(ui::blackColor());
    auto label = GetParam().make();
    label->setFrame(ui::Rect(10, 10, 150, 30));
    label->setText("房间号 80001");
    label->setTextColor(ui::rgb(250, 220, 40));
    window->addSubview(label);

    ui::DesktopCanvas canvas(ui::Size{200, 100}, 2);
    ASSERT_FALSE(canvas.draw({window.get()}).empty()) << "the first frame shows the window";
    int changesTold = 0;
    ui::UIView::setChangeObserver([&changesTold] { ++changesTold; });
    const auto before = label->changeCount();
    const auto again = canvas.draw({window.get()});
    EXPECT_EQ(label->changeCount(), before) << "drawing counted as a change of the label";
    EXPECT_EQ(changesTold, 0) << "drawing asked the window for another frame";
    EXPECT_TRUE(again.empty()) << "a frame with nothing changed sent pixels";
    const ui::Color kept = label->textColor();
    EXPECT_DOUBLE_EQ(kept.red * 255, 250) << "the label's own colour is kept";
    EXPECT_DOUBLE_EQ(kept.green * 255, 220);
    EXPECT_DOUBLE_EQ(kept.blue * 255, 40);
}

INSTANTIATE_TEST_SUITE_P(
    EachOutlinedLabel, OutlinedLabelDrawing,
    ::testing::Values(OutlinedLabelCase{"XXLabel", [] { return ui::make<XXLabel>(); }},
                      OutlinedLabelCase{"UIXLabel", [] { return ui::make<UIXLabel>(); }},
                      OutlinedLabelCase{"UICustomLabel", [] { return ui::make<UICustomLabel>(); }}),
    [](const ::testing::TestParamInfo<OutlinedLabelCase>& info) { return std::string(info.param.name); });

} // namespace
