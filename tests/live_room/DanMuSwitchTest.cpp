// The danmaku switch as a thumb meets it in a window: a tap reports the new
// state at once, the knob slides in 0.1 s and the colours change when it
// arrives; a quick second tap reverses a slide under way; a rebuilt switch
// shows the remembered state without sliding and without reporting.
#include "LiveRoomFixture.h"

#include "live_room/VMDirectDanMuSwitchView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIWindow.h"

#include <optional>
#include <vector>

using live_room_test::LiveRoomTest;
using live_room_test::sameColour;

namespace {

const ui::Color kAccent = ui::rgb(216, 61, 255);
const ui::Color kGrey = ui::rgb(229, 229, 229);

class DanMuSwitch : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        window = std::make_shared<ui::UIWindow>(ui::mainScreenBounds());
        window->makeKeyAndVisible();
        danMu = make();
    }
    void TearDown() override
    {
        danMu.reset();
        window.reset();
        LiveRoomTest::TearDown();
    }
    std::shared_ptr<VMDirectDanMuSwitchView> make()
    {
        auto view = ui::make<VMDirectDanMuSwitchView>(ui::Rect(12, 9, 100, 100));
        view->doClickCallBack([this](bool on, const std::optional<std::string>& text) {
            reports.push_back(on);
            EXPECT_FALSE(text.has_value());
        });
        window->addSubview(view);
        return view;
    }
    void tap() { ASSERT_EQ(ui::UIEvents::tapView(*danMu), danMu.get()); }
    // Track, border and knob share one colour in every finished look.
    void expectLook(ui::Color colour, ui::Color text)
    {
        ASSERT_TRUE(danMu->backgroundColor() && danMu->sliderView()->backgroundColor());
        EXPECT_TRUE(sameColour(*danMu->backgroundColor(), colour));
        EXPECT_TRUE(sameColour(danMu->borderColor(), colour));
        EXPECT_TRUE(sameColour(*danMu->sliderView()->backgroundColor(), colour));
        EXPECT_TRUE(sameColour(danMu->label()->textColor(), text));
    }

    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<VMDirectDanMuSwitchView> danMu;
    std::vector<bool> reports;
};

TEST_F(DanMuSwitch, IsAlwaysFortySixByTwentySixWithARoundTrackAndKnob)
{
    auto zero = ui::make<VMDirectDanMuSwitchView>(ui::Rect(5, 7, 0, 0));
    EXPECT_EQ(zero->frame(), ui::Rect(5, 7, 46, 26));
    EXPECT_EQ(danMu->frame(), ui::Rect(12, 9, 46, 26));
    EXPECT_EQ(danMu->cornerRadius(), 13);
    EXPECT_EQ(danMu->borderWidth(), 1);
    EXPECT_TRUE(danMu->clipsToBounds());
    EXPECT_EQ(danMu->sliderView()->frame(), ui::Rect(0, 2.25, 21.5, 21.5));
    EXPECT_EQ(danMu->sliderView()->cornerRadius(), 21.5 / 2);
    EXPECT_EQ(danMu->label()->frame(), danMu->sliderView()->bounds());
    EXPECT_EQ(danMu->label()->text(), "弹");
    EXPECT_TRUE(sameColour(danMu->label()->backgroundColor().value_or(ui::clearColor()), ui::whiteColor()));
    // As built: a dark track, the accent "弹", off.
    EXPECT_TRUE(sameColour(danMu->backgroundColor().value_or(ui::clearColor()), ui::rgb(101, 106, 114)));
    EXPECT_TRUE(sameColour(danMu->label()->textColor(), kAccent));
    EXPECT_FALSE(danMu->isDanMu());
}

TEST_F(DanMuSwitch, ATapWhenOffReportsYesAtOnceAndSlidesTheKnobRight)
{
    tap();
    EXPECT_EQ(reports, std::vector<bool>{true});
    EXPECT_TRUE(danMu->isDanMu());
    // Still dark while the knob moves.
    EXPECT_TRUE(sameColour(danMu->backgroundColor().value_or(ui::clearColor()), ui::rgb(101, 106, 114)));
    advance(50);
    EXPECT_GT(danMu->sliderView()->presentationFrame().x(), 0);
    EXPECT_LT(danMu->sliderView()->presentationFrame().x(), 24.5);
    advance(50); // 0.1 s after the tap
    EXPECT_NEAR(danMu->sliderView()->presentationFrame().x(), 24.5, 1e-9);
    expectLook(kAccent, kAccent);
}

TEST_F(DanMuSwitch, ATapWhenOnReportsNoAndEndsGreyAndARebuiltSwitchShowsAGreyerMark)
{
    tap();
    advance(200);
    tap();
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    advance(200);
    EXPECT_EQ(danMu->sliderView()->presentationFrame().x(), 0);
    expectLook(kGrey, kGrey);

    // The overlay rebuilds the switch off: no slide, no report, a 153 "弹".
    reports.clear();
    danMu->removeFromSuperview();
    danMu = make();
    danMu->openWithoutAnimation(false);
    expectLook(kGrey, ui::rgb(153, 153, 153));
    danMu->openWithoutAnimation(true);
    EXPECT_EQ(danMu->sliderView()->frame().x(), 24.5);
    EXPECT_EQ(ui::UIView::runningAnimationCount(), 0u);
    expectLook(kAccent, kAccent);
    EXPECT_TRUE(reports.empty());
}

TEST_F(DanMuSwitch, ASecondTapWithinTheSlideReversesItAndTheColoursFollowTheLastTap)
{
    tap();
    advance(40);
    tap();
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    EXPECT_FALSE(danMu->isDanMu());
    advance(300);
    EXPECT_EQ(danMu->sliderView()->presentationFrame().x(), 0);
    // The outrun slide to the right does not paint the switch on.
    expectLook(kGrey, kGrey);
}

TEST_F(DanMuSwitch, OpenWhenOnAndCloseWhenOffChangeNothingAndReportNothing)
{
    danMu->openWithoutAnimation(true);
    danMu->open();
    EXPECT_EQ(ui::UIView::runningAnimationCount(), 0u);
    danMu->openWithoutAnimation(false);
    danMu->close();
    EXPECT_EQ(ui::UIView::runningAnimationCount(), 0u);
    EXPECT_FALSE(danMu->isDanMu());
    EXPECT_TRUE(reports.empty());
    // Without a block the switch still toggles.
    danMu->doClickCallBack({});
    danMu->doClick();
    EXPECT_TRUE(danMu->isDanMu());
}

} // namespace
