// The login chooser: which outside-account buttons it offers in and out of
// store review and with the maker's switch, its rebuild when the review ends,
// the background's pan, and the phone and terms buttons.
#include "LoginFixture.h"

#include "platform/NotificationCenter.h"
#include "user_center/VMCommonWebViewCtrl.h"
#include "user_center/login/XXPhoneLoginCtrl.h"

using namespace user_center_test;

namespace {

// Checks the login chooser from the outside, by its view tags, frames and the test clock. The base
// fixture clears the review flag and the outside SDK's settings, so each test starts out of review
// with three account buttons. Tests change a setting and then post the review notification, which
// makes the chooser rebuild its rows and background. The pan is followed by advancing the clock in
// steps of 80 and reading the first subview's x.
class LoginChooser : public LoginTest {
protected:
    // Walks the tags upward from kRowTagBase and stops at the first one without a button, so the
    // rows must be tagged without gaps. A button without an image yields an empty string, which
    // keeps the count and order true.
    std::vector<std::string> rowImages()
    {
        std::vector<std::string> out;
        for (int tag = XXLoginCtrl::kRowTagBase;; ++tag) {
            auto* button = dynamic_cast<ui::UIButton*>(chooser->view().viewWithTag(tag));
            if (!button)
                return out;
            auto image = button->imageForState(ui::ControlStateNormal);
            out.push_back(image ? image->name() : "");
        }
    }
    // The index must be that of a row now on screen, as the looked-up view is dereferenced
    // directly.
    ui::UIView& row(int index) { return *chooser->view().viewWithTag(XXLoginCtrl::kRowTagBase + index); }
    // The background is the chooser's first view.
    double backgroundX() { return chooser->view().subviews().front()->frame().x(); }
    void rebuild() { platform::NotificationCenter::defaultCenter().post("IS_SHENHE"); }
};

} // namespace

TEST_F(LoginChooser, OutOfReviewAllThreeInReviewOnlyTheInstalledAppsBesideWeibo)
{
    EXPECT_EQ(rowImages(), (std::vector<std::string>{"wechat_login", "qq", "weibo_login"}));
    // Three 50-point buttons share the width in four equal gaps.
    const double gap = (375 - 150) / 4.0;
    // The gap is 225 / 4 = 56.25, so the first button stands at 56.25 and the second at 2 * 56.25
    // + 50 = 162.5.
    EXPECT_DOUBLE_EQ(row(0).frame().x(), gap);
    EXPECT_DOUBLE_EQ(row(1).frame().x(), gap * 2 + 50);
    ui::renderPng(window(), std::string(VELMORA_TEST_BINARY_DIR) + "/login_chooser.png");

    platform::UserDefaults::standard().set("IS_SHENHE", true);
    rebuild();
    EXPECT_EQ(rowImages(), std::vector<std::string>{"weibo_login"});
    // A lone button is centred: (375 - 50) / 2 = 162.5.
    EXPECT_DOUBLE_EQ(row(0).frame().x(), (375 - 50) / 2.0);

    // The apps are marked installed in the opposite order to their places in the row, which shows
    // that the order of the buttons is fixed.
    platform::OutsideSdk::shared().setQQInstalled(true);
    rebuild();
    EXPECT_EQ(rowImages(), (std::vector<std::string>{"qq", "weibo_login"}));
    platform::OutsideSdk::shared().setWXAppInstalled(true);
    rebuild();
    EXPECT_EQ(rowImages(), (std::vector<std::string>{"wechat_login", "qq", "weibo_login"}));
}

TEST_F(LoginChooser, TheMakersSwitchAddsItsButtonLastOnlyWhenItReadsTrue)
{
    const struct {
        const char* value;
        // Leading blanks and a plus sign do not stop a nonzero digit from reading true, while
        // words such as "no" read false.
        bool shown;
    } rows[] = {
        {"", false},  // not fetched yet
        {"1", true}, {"t", true}, {"Y", true}, {" +7", true},
        {"0", false}, {"f", false}, {"N", false}, {"no", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        // The review flag stays unset here, so the other three buttons are there throughout and
        // only the fourth depends on the value.
        platform::OutsideSdk::shared().setRemoteString("IS_MORA_WITH_MORA", r.value);
        rebuild();
        const auto images = rowImages();
        EXPECT_EQ(images.size(), r.shown ? 4u : 3u);
        EXPECT_EQ(images.back(), r.shown ? "velmora" : "weibo_login");
    }
}

TEST_F(LoginChooser, TheReviewsEndRebuildsAtOnceAndThePanStartsOverFromTheLeftEdge)
{
    advance(80 * 20);
    ASSERT_LT(backgroundX(), 0) << "the picture drifts while the chooser shows";
    // Switched on beforehand, so the last check can tell that the rebuild puts the setting back.
    ui::UIView::setAnimationsEnabled(true);
    platform::UserDefaults::standard().set("IS_SHENHE", true);
    rebuild();
    // No advance: the new rows are in place at once, not animated in.
    EXPECT_EQ(rowImages(), std::vector<std::string>{"weibo_login"});
    EXPECT_EQ(backgroundX(), 0);
    EXPECT_TRUE(ui::UIView::areAnimationsEnabled()) << "animations come back on after the rebuild";
}

TEST_F(LoginChooser, ThePanDriftsHalfAPointAStepTurnsAtTheEdgesAndStopsWhileCovered)
{
    // A chooser that has just appeared.
    chooser = ui::make<XXLoginCtrl>();
    // The fixture's own chooser has already panned while it settled, so a new one gives an exact
    // step count. The single tick lets it appear without reaching the first step at 80.
    loginNav = ui::make<BSNavigationController>(chooser);
    window().setRootViewController(loginNav);
    advance(1);
    ASSERT_TRUE(chooser->panning());
    const double width = chooser->view().subviews().front()->frame().width();
    ASSERT_GT(width, 375) << "the stand-in picture is wider than the screen once scaled";
    EXPECT_EQ(backgroundX(), 0);
    advance(80);
    EXPECT_EQ(backgroundX(), 0) << "the first step only turns the direction";
    advance(80);
    EXPECT_DOUBLE_EQ(backgroundX(), -0.5);
    // With the one half-point step before, these nine make ten: 10 * 0.5 = 5 points to the left.
    advance(80 * 9);
    EXPECT_DOUBLE_EQ(backgroundX(), -5);

    // To the right edge, one turning step, then back.
    const int toEdge = static_cast<int>((width - 375) / 0.5);
    advance(80 * (toEdge + 5));
    const double turned = backgroundX();
    // The picture's right side may not come inside the screen: at 475 points x may not fall below
    // -100.
    EXPECT_GE(turned, 375 - width);
    advance(80 * 4);
    EXPECT_GT(backgroundX(), turned) << "it drifts back after reaching the edge";

    // Covered by the phone login, the picture stands still.
    tap(find("UIButton", "手机号登录/注册"));
    ASSERT_NE(dynamic_cast<XXPhoneLoginCtrl*>(top()), nullptr);
    EXPECT_FALSE(chooser->panning());
    const double covered = backgroundX();
    advance(80 * 10);
    EXPECT_EQ(backgroundX(), covered);
    loginNav->popViewController(true);
    settle();
    EXPECT_TRUE(chooser->panning());
    // Three steps rather than one, since a step that only turns the direction leaves x unchanged.
    advance(80 * 3);
    EXPECT_NE(backgroundX(), covered);
}

TEST_F(LoginChooser, APictureNoWiderThanTheScreenNeverMoves)
{
    ui::setMainScreenBounds(ui::Rect(0, 0, 2000, 667));
    // The wider screen counts only once the layout is rebuilt. At 2000 points the picture has no
    // overhang, and x is read after each step so that a move out and back would show.
    chooser->rebuildLayout();
    for (int i = 0; i < 10; ++i) {
        advance(80);
        EXPECT_EQ(backgroundX(), 0);
    }
    // The screen bounds are global, so the usual size is put back for later tests.
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
}

TEST_F(LoginChooser, TheTermsButtonOpensTheServicePage)
{
    tap(chooser->view().subviews().back().get()); // the terms line lies above the rest
    EXPECT_EQ(top(), VMCommonWebViewCtrl::instance().get());
    EXPECT_EQ(VMCommonWebViewCtrl::instance()->navigationItem().title, "服务条款");
    // The page is a shared instance that outlives the test, so it is taken off this navigation
    // stack before the fixture goes.
    loginNav->setViewControllers({chooser}, false);
    settle();
}
