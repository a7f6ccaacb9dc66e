// weakAs: the one weak handle a screen or view gives its callbacks. A handle
// reads back as the caller's own class while the object is owned, and as
// nothing once it went, before it was owned, or when asked for a class it is
// not.
#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"
#include "platform/ui/UIViewController.h"

#include <gtest/gtest.h>

#include <memory>

using namespace ui;

namespace {

class CountingScreen : public UIViewController {
public:
    int taps = 0;
};

class OtherScreen : public UIViewController {};

class CountingView : public UIView {
public:
    int taps = 0;
};

} // namespace

TEST(WeakAs, AScreenReadsBackAsItsOwnClassUntilItGoes)
{
    auto screen = std::make_shared<CountingScreen>();
    auto weak = screen->weakAs<CountingScreen>();
    if (auto self = weak.lock())
        ++self->taps;
    EXPECT_EQ(screen->taps, 1);
    EXPECT_FALSE(screen->weakAs<OtherScreen>().lock()) << "a class it is not reads as nothing";
    screen.reset();
    EXPECT_FALSE(weak.lock());
}

TEST(WeakAs, AViewNotYetOwnedGivesAnEmptyHandle)
{
    CountingView unowned;
    EXPECT_TRUE(unowned.weakAs<CountingView>().expired());
    auto view = std::make_shared<CountingView>();
    auto weak = view->weakAs<CountingView>();
    ASSERT_TRUE(weak.lock());
    weak.lock()->taps = 3;
    EXPECT_EQ(view->taps, 3);
    EXPECT_FALSE(view->weakAs<UIButton>().lock());
    view.reset();
    EXPECT_TRUE(weak.expired());
}
