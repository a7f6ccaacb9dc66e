// Cards laid on the window by two screens at once (a screen and a screen
// inside it, both in sight): each card goes with its own screen, whichever
// screen goes first.
#include "../widgets/WidgetFixture.h"

#include "app_kit/BSNavigationController.h"
#include "app_kit/BSViewController.h"
#include "app_kit/alerts/ScreenOverlays.h"

#include <functional>
#include <memory>

namespace {

using widget_test::WidgetTest;

class ScreenOverlaysTest : public WidgetTest {
protected:
    // A card over the whole window, opened from the screen.
    std::shared_ptr<ui::UIView> cardFrom(BSViewController& screen)
    {
        auto card = ui::make<ui::UIView>(window().bounds());
        window().addSubview(card);
        ScreenOverlays::tie(&screen, card, [weak = std::weak_ptr<ui::UIView>(card)] {
            if (auto c = weak.lock())
                c->removeFromSuperview();
        });
        return card;
    }
};

TEST_F(ScreenOverlaysTest, EachCardGoesWithItsOwnScreenWhenAnotherScreensCardsGoFirst)
{
    enum class First { Inner, Outer };
    struct Row {
        const char* why;
        First first;
    } rows[] = {
        // A page inside the screen is taken away; the screen's own card stays
        // until the screen goes back.
        {"the inner page goes first", First::Inner},
        // The screen goes back; the page it held goes with it, and so do both cards.
        {"the outer screen goes first", First::Outer},
    };
    auto root = ui::make<BSViewController>();
    auto nav = ui::make<BSNavigationController>(root);
    window().setRootViewController(nav);
    advance(600);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::shared_ptr<ui::UIView> outerCard, innerCard;
        std::weak_ptr<ui::UIViewController> innerGone;
        {
            auto outer = ui::make<BSViewController>();
            nav->pushViewController(outer, false);
            advance(600);
            auto inner = ui::make<BSViewController>();
            outer->addChildViewController(inner);
            outer->view().addSubview(inner->view().shared_from_this());
            innerGone = inner;
            outerCard = cardFrom(*outer);
            innerCard = cardFrom(*inner);
            advance(600);
            ASSERT_TRUE(outerCard->superview() && innerCard->superview());
            if (row.first == First::Inner) {
                inner->view().removeFromSuperview();
                inner->removeFromParentViewController();
                inner.reset();
                ASSERT_TRUE(innerGone.expired());
                EXPECT_FALSE(innerCard->superview()) << "the page's card stayed after the page";
                EXPECT_TRUE(outerCard->superview()) << "the screen's card went with another screen";
            }
        }
        nav->popViewController(false);
        advance(600);
        EXPECT_FALSE(outerCard->superview()) << "the screen's card stayed after the screen";
        EXPECT_FALSE(innerCard->superview()) << "the page's card stayed after the page";
        EXPECT_EQ(ScreenOverlays::shownCount(), 0u);
    }
}

} // namespace
