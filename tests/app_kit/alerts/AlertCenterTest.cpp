/*
 * Opens the app's bottom sheets and its centred card on a test window, moves time on by hand, and
 * checks what is shown, what a tap calls and when a sheet goes away. A sheet is the window's last
 * subview and covers it as a mask; its first subview is the panel or card that holds the choices.
 * Positions during an animation are read from the presentation values, those at rest from the
 * frames. The later cases tie a sheet to a view controller and follow what happens when that
 * screen is destroyed, dismisses its sheets or is overtaken by a log-out.
 */
#include "../widgets/WidgetFixture.h"

#include "app_kit/alerts/XXAlertCenter.h"
#include "platform/ui/UIButton.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIViewController.h"

#include <algorithm>

namespace {

using widget_test::WidgetTest;

class AlertCenterTest : public WidgetTest {
protected:
    // The sheet laid last on the window.
    ui::UIView& sheet() { return *window().subviews().back(); }
    // Looked up anew at each call, so once the top sheet is removed this means the panel of the
    // sheet beneath. With no sheet laid it would read whatever view the window holds last.
    ui::UIView& panel() { return *sheet().subviews().front(); }
    std::vector<ui::UIButton*> buttons(ui::UIView& holder)
    {
        // Direct children only: buttons nested deeper in the holder are not found.
        std::vector<ui::UIButton*> list;
        for (auto& v : holder.subviews())
            if (auto* b = dynamic_cast<ui::UIButton*>(v.get()))
                list.push_back(b);
        // Sorted from top to bottom, so an index in the cases means the place on screen and not
        // the order in which the buttons were added.
        std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->frame().y() < b->frame().y(); });
        return list;
    }
};

TEST_F(AlertCenterTest, TheRechargeSheetOffersTheTwoOtherMethodsInOrder)
{
    struct Case {
        // The method in use now, which the sheet leaves out. With 1, the rows tagged 0 and 2
        // remain.
        int current;
        const char* top;
        int topTag;
        const char* bottom;
        int bottomTag;
    } cases[] = {
        {0, "支付宝支付", 2, "微信支付", 1}, // App Store goes, both move up
        {1, "苹果支付", 0, "支付宝支付", 2}, // any other value drops WeChat pay
        {2, "苹果支付", 0, "微信支付", 1},   // WeChat pay takes Alipay's place
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        XXAlertCenter::zovuRechargeAlertWithTarget([](ui::UIButton&) {}, {}, c.current);
        auto list = buttons(panel());
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->currentTitle(), c.top);
        EXPECT_EQ(list[0]->tag(), c.topTag);
        EXPECT_EQ(list[0]->frame().y(), 0);
        EXPECT_EQ(list[1]->currentTitle(), c.bottom);
        EXPECT_EQ(list[1]->tag(), c.bottomTag);
        EXPECT_EQ(list[1]->frame().y(), 45);
        // Nothing in this case closes the sheet, so it is taken off by hand and the sheets do not
        // pile up from row to row.
        sheet().removeFromSuperview();
    }
}

TEST_F(AlertCenterTest, TheRechargePanelSlidesUpToRestOnTheBottomEdgeAndTheMaskSendsTheTouchAction)
{
    int chosen = -1, touched = 0;
    XXAlertCenter::zovuRechargeAlertWithTarget([&](ui::UIButton& b) { chosen = int(b.tag()); },
                                               [&](ui::UIGestureRecognizer& g) {
                                                   ++touched;
                                                   g.view()->removeFromSuperview();
                                               },
                                               2);
    // The model frame may already hold the final place while the panel still moves, so the
    // presentation frame is read. It starts at the window's bottom edge, 667, just out of sight.
    EXPECT_EQ(panel().presentationFrame().y(), 667);
    advance(250);
    EXPECT_GT(panel().presentationFrame().y(), 667 - 90);
    EXPECT_LT(panel().presentationFrame().y(), 667);
    advance(250);
    // At rest after 500 ms, showing its full height of two rows of 45: 667 - 90 = 577.
    EXPECT_EQ(panel().presentationFrame().y(), 667 - 90);

    ui::UIEvents::tapView(*buttons(panel())[1]);
    EXPECT_EQ(chosen, 1);
    // Counted after the button's tap, so the difference below comes from the tap on the mask
    // alone.
    const size_t before = window().subviews().size();
    // Well above the panel's top at 577, so the mask gets the touch. The handler removes the
    // recognizer's view, and the window losing one subview shows that this view is the sheet
    // itself.
    ui::UIEvents::tap(window(), ui::Point{100, 100});
    EXPECT_EQ(touched, 1);
    EXPECT_EQ(window().subviews().size(), before - 1);
}

TEST_F(AlertCenterTest, ConfirmationsTakeNoTapOnTheirMaskAndStack)
{
    int first = 0, second = 0;
    const size_t before = window().subviews().size();
    XXAlertCenter::zovuFocusAlertWithTarget([&](ui::UIButton&) { ++first; }, [&](ui::UIButton&) { ++second; });
    XXAlertCenter::zovuFollowHomeAlertWithTarget([&](ui::UIButton&) { ++first; }, [&](ui::UIButton& b) {
        ++second;
        // From the button up to the panel, then to the sheet. The handler does the closing here.
        b.superview()->superview()->removeFromSuperview();
    });
    const size_t sheets = window().subviews().size();
    EXPECT_EQ(sheets, before + 2) << "each call lays a sheet of its own";
    advance(300);
    // The panel is as high as its two buttons together, 60 + 50 = 110, and so rests at 557.
    EXPECT_EQ(panel().frame().y(), 667 - 110);
    auto list = buttons(panel());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->currentTitle(), "取消收藏");
    EXPECT_EQ(list[0]->frame().height(), 60);
    EXPECT_EQ(list[1]->currentTitle(), "取消");
    EXPECT_EQ(list[1]->frame().height(), 50);

    ui::UIEvents::tap(window(), ui::Point{100, 100});
    // Neither sheet may answer: a touch that fell through the upper mask to the lower one would
    // show in the sum or in the count of sheets.
    EXPECT_EQ(first + second, 0);
    EXPECT_EQ(window().subviews().size(), sheets);

    ui::UIEvents::tapView(*list[1]);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(window().subviews().size(), sheets - 1);
    // The unfollow sheet was under it all along.
    EXPECT_EQ(buttons(panel())[0]->currentTitle(), "取消关注");
}

TEST_F(AlertCenterTest, ThePhotoSheetsButtonsStandInItsPanel)
{
    XXAlertCenter::zovuPhotoViewWithTarget({}, {}, {});
    advance(500);
    // The panel's top rests at 667 - 250 = 417, and the rows stand 60 points apart inside it.
    EXPECT_EQ(panel().frame(), ui::Rect(0, 667 - 250, 375, 250));
    auto list = buttons(panel());
    ASSERT_EQ(list.size(), 3u);
    const double ys[] = {75, 135, 195};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i]->frame().y(), ys[i]);
        // Buttons 270 wide, centred in 375, leave 52.5 on each side.
        EXPECT_EQ(list[i]->frame().x(), (375 - 270) / 2.0);
    }
    EXPECT_EQ(list[0]->currentTitle(), "拍照");
    EXPECT_EQ(list[1]->currentTitle(), "从相册选择");
    EXPECT_EQ(list[2]->currentTitle(), "");
}

TEST_F(AlertCenterTest, TheCentredCardPopsInAndItsItemsSendTheirActions)
{
    int camera = 0, album = 0;
    XXAlertCenter::zovuPhotoAlertWithTarget([&](ui::UIGestureRecognizer&) { ++camera; },
                                            [&](ui::UIGestureRecognizer&) { ++album; }, {});
    ui::UIView& card = *sheet().subviews().front();
    auto scale = [&] { return card.presentationTransform().a; };
    // The card waits at half size for the first 200 ms, grows to 1.2 by 400 ms and settles at 1 by
    // 500 ms. The steps below stop at each of these moments.
    EXPECT_DOUBLE_EQ(scale(), 0.5);
    advance(200);
    EXPECT_DOUBLE_EQ(scale(), 0.5);
    advance(100);
    EXPECT_GT(scale(), 0.5);
    EXPECT_LT(scale(), 1.2);
    advance(100);
    EXPECT_NEAR(scale(), 1.2, 1e-9);
    advance(100);
    EXPECT_NEAR(scale(), 1, 1e-9);

    // The card's place comes from layout, so pending layout is carried out before its frame is
    // read and its item tapped.
    window().layoutIfNeeded();
    sheet().layoutIfNeeded();
    EXPECT_EQ(card.frame(), ui::Rect((375 - 200) / 2.0, 153.5, 200, 123));
    // The second item belongs to the second handler. The camera count staying 0 shows that the two
    // are not swapped.
    ui::UIEvents::tapView(*card.subviews()[1]);
    EXPECT_EQ(album, 1);
    EXPECT_EQ(camera, 0);
}

// A sheet opened for a screen belongs to it. Once the screen has gone, a tap
// on any of the sheet's rows (or its mask) closes the sheet and calls
// nothing; the screen leaving, or a log-out, takes the sheet at once.
TEST_F(AlertCenterTest, ASheetGoesWithTheScreenItWasOpenedFor)
{
    using Open = std::function<void(ui::UIViewController*, int&)>;
    struct Row {
        const char* why;
        Open open;
        // Where a finger taps a row of the sheet once it is at rest.
        std::function<ui::UIView*()> row;
    };
    // The handlers hold the counter by reference, so it must outlive every sheet that could still
    // call them.
    auto press = [](int& called) { return [&called](ui::UIButton&) { ++called; }; };
    auto touch = [](int& called) { return [&called](ui::UIGestureRecognizer&) { ++called; }; };
    const Row rows[] = {
        // The pay-way sheet of the recharge screen: a payment row.
        {"pay ways", [&press, &touch](ui::UIViewController* o, int& c) { XXAlertCenter::zovuRechargeAlertWithTarget(press(c), touch(c), 0, o); },
         [this]() -> ui::UIView* { return buttons(panel())[0]; }},
        // The pay-way sheet's mask, which blocks the whole app while it stays.
        {"pay ways' mask", [&press, &touch](ui::UIViewController* o, int& c) { XXAlertCenter::zovuRechargeAlertWithTarget(press(c), touch(c), 0, o); },
         [this]() -> ui::UIView* { return &sheet(); }},
        {"unfollow", [&press, &touch](ui::UIViewController* o, int& c) { XXAlertCenter::zovuFocusAlertWithTarget(press(c), press(c), o); },
         [this]() -> ui::UIView* { return buttons(panel())[0]; }},
        {"uncollect", [&press, &touch](ui::UIViewController* o, int& c) { XXAlertCenter::zovuFollowHomeAlertWithTarget(press(c), press(c), o); },
         [this]() -> ui::UIView* { return buttons(panel())[1]; }},
        {"avatar source", [&press, &touch](ui::UIViewController* o, int& c) { XXAlertCenter::zovuPhotoViewWithTarget(press(c), press(c), press(c), o); },
         [this]() -> ui::UIView* { return buttons(panel())[1]; }},
        {"photo card", [&press, &touch](ui::UIViewController* o, int& c) { XXAlertCenter::zovuPhotoAlertWithTarget(touch(c), touch(c), touch(c), o); },
         [this]() -> ui::UIView* { return sheet().subviews().front()->subviews()[0].get(); }},
    };
    const size_t before = window().subviews().size();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        int called = 0;
        auto owner = ui::make<ui::UIViewController>();
        row.open(owner.get(), called);
        // Longer than the 500 ms animations, so the row is at rest when its place is read.
        advance(600);
        window().layoutIfNeeded();
        sheet().layoutIfNeeded();
        ASSERT_EQ(window().subviews().size(), before + 1);
        ui::UIView* target = row.row();
        ASSERT_TRUE(target);
        // The place is worked out while the screen lives. The tap then goes to a point in the
        // window, as a finger's would, and needs no pointer to a row that may be gone.
        const ui::Rect at = target->convertRectTo(target->bounds(), &window());
        // Drops the one reference held here. If the sheet kept the screen alive, the tap would
        // still reach the handler and the count would be 1.
        owner.reset();
        ui::UIEvents::tap(window(), ui::Point{at.midX(), at.midY()});
        EXPECT_EQ(called, 0) << "the screen has gone: nothing to call";
        EXPECT_EQ(window().subviews().size(), before) << "the sheet closed";
    }

    // While the screen lives, its sheet answers as before, and goes when the
    // screen leaves or anyone logs out.
    auto owner = ui::make<ui::UIViewController>();
    int called = 0;
    XXAlertCenter::zovuRechargeAlertWithTarget(press(called), touch(called), 0, owner.get());
    advance(600);
    ui::UIEvents::tapView(*buttons(panel())[0]);
    EXPECT_EQ(called, 1);
    // The handler only counted, so the sheet is still up after the tap and this call is what
    // removes it.
    XXAlertCenter::dismissSheetsOf(*owner);
    EXPECT_EQ(window().subviews().size(), before);
    XXAlertCenter::zovuFocusAlertWithTarget(press(called), press(called), owner.get());
    // Laid without an owner, and above the owned sheet. The log-out must take the lower sheet and
    // leave this one, so it cannot simply remove the topmost.
    XXAlertCenter::zovuPhotoViewWithTarget(press(called), press(called), press(called));
    platform::NotificationCenter::defaultCenter().post("LOGOUT_NOTIFICATION");
    EXPECT_EQ(window().subviews().size(), before + 1) << "only the sheet of no screen stays";
    sheet().removeFromSuperview();
}

} // namespace
