/*
 * Shows and dismisses a 200 by 100 popup and follows it through its entrance kinds, the keyboard,
 * taps outside it and the hand-over of the key window. Showing the popup puts it in an alert-level
 * window of its own, and dismissing it gives that window up again. Cases advance time by hand and
 * read presentation values while an animation runs, model values once it has ended. The kStand
 * kind is used where a popup must go without waiting.
 */
#include "../widgets/WidgetFixture.h"

#include "app_kit/alerts/AlertController.h"
#include "app_kit/alerts/BSAlertView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UITextField.h"

#include <algorithm>

namespace {

using widget_test::WidgetTest;

constexpr double W = 375, H = 667;

class PopupTest : public WidgetTest {
protected:
    // Made once the main loop is bound to the test's thread.
    void SetUp() override
    {
        WidgetTest::SetUp();
        popup = ui::make<BSAlertView>(ui::Rect(0, 0, 200, 100));
    }
    std::shared_ptr<BSAlertView> popup;

    static size_t alertWindows()
    {
        auto list = ui::UIApplication::sharedApplication().windows();
        return size_t(std::count_if(list.begin(), list.end(),
                                    [](ui::UIWindow* w) { return w->windowLevel() == ui::UIWindowLevelAlert; }));
    }
    // The centre as seen in mid-animation, which can differ from the popup's model centre.
    ui::Point shownCenter() const
    {
        const ui::Rect f = popup->presentationFrame();
        return {f.x() + f.width() / 2, f.y() + f.height() / 2};
    }
};

TEST_F(PopupTest, ShowingTwiceMakesOneWindowUnderAnAlertController)
{
    popup->zovu();
    // Showing a popup that is already up must not add a second window.
    popup->zovu();
    EXPECT_EQ(alertWindows(), 1u);
    ASSERT_TRUE(popup->alertWindow());
    EXPECT_TRUE(dynamic_cast<AlertController*>(popup->alertWindow()->rootViewController().get()));
    EXPECT_EQ(ui::UIApplication::sharedApplication().keyWindow(), popup->alertWindow().get());
    advance(300);
    EXPECT_EQ(popup->center(), ui::Point(W / 2, H / 2));
    EXPECT_EQ(popup->alertWindow()->backgroundColor()->alpha, 0.3);
}

TEST_F(PopupTest, SlidesStartOffScreen)
{
    popup->zovuWithAnimation(BSAlertView::kTop);
    // One whole screen height above the resting centre: 333.5 - 667 = -333.5.
    EXPECT_EQ(shownCenter(), ui::Point(W / 2, -H / 2));
    popup->dismissWithAnimation(BSAlertView::kStand);

    auto other = ui::make<BSAlertView>(ui::Rect(0, 0, 200, 100));
    other->zovuWithAnimation(BSAlertView::kBottom);
    EXPECT_EQ(other->presentationFrame().y(), H);
    advance(300);
    // Centred, the top edge lies half the popup's height above the middle: 333.5 - 50 = 283.5.
    EXPECT_EQ(other->frame().y(), H / 2 - 50);
}

TEST_F(PopupTest, ThePopKindPassesOverAndUnderFullSize)
{
    popup->zovuWithAnimation(BSAlertView::kPop);
    double highest = 0, lowestAfter = 10;
    for (int ms = 0; ms <= 300; ms += 10) {
        const double s = popup->presentationValue("transform.scale")->number();
        highest = std::max(highest, s);
        // The low point counts only once the peak of 1.1 is reached. Otherwise the small scales at
        // the start of the growth would be taken for the dip to 0.9.
        if (highest >= 1.1 - 1e-9)
            lowestAfter = std::min(lowestAfter, s);
        advance(10);
    }
    EXPECT_NEAR(highest, 1.1, 0.02);
    EXPECT_NEAR(lowestAfter, 0.9, 0.02);
    advance(50);
    EXPECT_DOUBLE_EQ(popup->presentationValue("transform.scale")->number(), 1);
    EXPECT_DOUBLE_EQ(popup->presentationAlpha(), 1);
}

TEST_F(PopupTest, AFieldBeingEditedKeepsThePopupAboveTheKeyboard)
{
    auto field = ui::make<ui::UITextField>(ui::Rect(10, 10, 100, 30));
    popup->addSubview(field);
    popup->zovu();
    advance(300);
    EXPECT_EQ(popup->frame().maxY(), H / 2 + 50);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(popup->willZovuKeyboard());
    advance(300);
    // The popup's lower edge rests on the keyboard's top, 667 - 255 = 412, so its centre is at
    // 362. Centring it again while the field is edited must give the same height.
    EXPECT_EQ(popup->frame().maxY(), H - 255);
    EXPECT_EQ(popup->centerWithAnimation(BSAlertView::kLeft).y, H - 255 - 50);
    field->resignFirstResponder();
    advance(300);
    EXPECT_EQ(popup->center().y, H / 2);
}

TEST_F(PopupTest, ATapOutsideFadesOutOnlyWithTheGesture)
{
    popup->zovu();
    advance(300);
    ui::UIEvents::tap(*popup->alertWindow(), ui::Point{10, 10});
    // Without setGesture(true), a tap beside the popup changes nothing.
    EXPECT_TRUE(popup->isZovu());

    popup->dismiss();
    advance(300);
    popup->setGesture(true);
    popup->zovu();
    advance(300);
    ui::UIEvents::tap(*popup->alertWindow(), ui::Point{10, 10});
    EXPECT_FALSE(popup->isZovu());
    // The popup counts as dismissed at once, but its view stays and fades. Half way through it is
    // partly transparent, and it leaves its superview only at the end.
    advance(150);
    EXPECT_GT(popup->presentationAlpha(), 0);
    EXPECT_LT(popup->presentationAlpha(), 1);
    advance(150);
    EXPECT_FALSE(popup->superview());
}

TEST_F(PopupTest, DismissalGivesTheKeyBackAndLeavesNoAlertWindowWhileTheCreatorHoldsThePopup)
{
    ui::UIWindow* before = ui::UIApplication::sharedApplication().keyWindow();
    ASSERT_EQ(before, &window());
    popup->zovu();
    advance(300);
    popup->dismiss();
    // A second dismissal during the fade must do no harm. The key window is back before the fade
    // ends, the alert window goes with it.
    popup->dismiss();
    EXPECT_EQ(ui::UIApplication::sharedApplication().keyWindow(), before);
    advance(300);
    EXPECT_FALSE(popup->superview());
    EXPECT_EQ(alertWindows(), 0u);
    // The case still holds the popup, so the window must be let go by the dismissal itself and not
    // by the popup's destruction.
    EXPECT_FALSE(popup->alertWindow());

    // Shown again, it gets a window of its own again.
    popup->zovuWithAnimation(BSAlertView::kStand);
    EXPECT_EQ(alertWindows(), 1u);
    popup->dismissWithAnimation(BSAlertView::kStand);
    // No time is advanced here: with kStand the window is gone when the call returns.
    EXPECT_EQ(alertWindows(), 0u);
}

} // namespace
