#include "WidgetFixture.h"

#include "app_kit/widgets/CAGradientView.h"
#include "platform/ui/UIRender.h"

using namespace ui;
using platform::Image;
using widget_test::WidgetTest;

// The room's lanes and lists fade out at their ends through a gradient view
// used as their mask.
TEST_F(WidgetTest, GradientViewAsAMaskFadesTheViewAtBothEnds)
{
    auto host = make<UIView>(Rect(0, 0, 100, 20));
    host->setBackgroundColor(whiteColor());
    auto lane = make<UIView>(Rect(0, 0, 100, 20));
    lane->setBackgroundColor(blackColor());
    auto fade = make<CAGradientView>(lane->bounds());
    fade->alphaType();
    lane->setMaskView(fade);
    host->addSubview(lane);
    Image image = renderImage(*host);
    EXPECT_GT(image.pixel(0, 10).r, 235) << "the clear end shows what is beneath";
    EXPECT_EQ(image.pixel(50, 10).r, 0) << "the opaque middle shows the lane";
    EXPECT_GT(image.pixel(99, 10).r, 235);
    EXPECT_GT(image.pixel(5, 10).r, image.pixel(8, 10).r) << "it fades in towards the middle";
}
