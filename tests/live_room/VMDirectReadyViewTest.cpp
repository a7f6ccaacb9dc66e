// The anchor's pre-live panel as he meets it when his room screen opens: the
// theme he types (12 characters at most, his name and "开播啦" when empty),
// the one share target (Moments at first, pressed again to clear), the
// identity requirement, and the start button that applies once and comes
// back ready when the application fails.
#include "RoomScreenFixture.h"

#include "live_room/VMDirectReadyView.h"
#include "live_room/XXPersonAuthView.h"
#include "platform/OutsideSdk.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UILabel.h"

#include "support/TextContrast.h"

using live_room_test::RoomScreen;

namespace {

// Holds the anchor's room open on its pre-live panel. An application stays unanswered until a test
// calls services->applyAnswer, so the state in between can be checked. Tests that press start
// several times answer with a failure, because that leaves the panel in place with its button
// ready.
class ReadyPanel : public RoomScreen {
protected:
    void SetUp() override
    {
        RoomScreen::SetUp();
        // The SDK object is shared by the whole process, so remote strings and recorded shares
        // would carry over from one test to the next. It is emptied before the screen opens and
        // again afterwards.
        platform::OutsideSdk::shared().reset();
        openAnchor();
        advance(1000);
        // A fatal failure in SetUp keeps the test body from running, so ready() doesn't
        // dereference a panel that was not made.
        ASSERT_TRUE(room->readyView());
    }
    void TearDown() override
    {
        platform::OutsideSdk::shared().reset();
        me->bAuth = false;
        RoomScreen::TearDown();
    }
    // Looks the panel up at each call and does not check for null, so call it only while the room
    // still has its panel.
    VMDirectReadyView& ready() { return *room->readyView(); }
    // Goes through a tap and the key events, as a user would, so the field must take the focus
    // first. An ASSERT in here ends only this helper; the calling test goes on.
    void type(const std::string& theme)
    {
        ASSERT_NE(ui::UIEvents::tapView(*ready().textField()), nullptr);
        ASSERT_TRUE(ui::UIEvents::typeText(theme));
    }
    // tapView gives back the view that took the touch, so the comparison also fails when something
    // covers the button or it takes no touches.
    void start() { ASSERT_EQ(ui::UIEvents::tapView(*ready().startButton()), ready().startButton()); }
    // Counts over the whole test, which is why callers compare with an earlier count. Since rfind
    // starts at position 0, it matches only at the beginning of a call.
    int applications() const
    {
        int n = 0;
        for (const auto& call : services->calls())
            n += call.rfind("liveZovuApplyRoom ", 0) == 0;
        return n;
    }
    // Comparing the result with a one-element list proves two things at once: that target is
    // chosen and no other is.
    std::vector<int64_t> selected()
    {
        std::vector<int64_t> tags;
        for (int64_t i = 0; i < VMDirectReadyView::kShareCount; ++i)
            if (ready().shareButton(i)->isSelected())
                tags.push_back(i);
        return tags;
    }
};

} // namespace

TEST_F(ReadyPanel, TheThemeIsTwelveCharactersAtMostAndEmptyNamesTheAnchor)
{
    struct Row {
        const char* why;
        const char* typed;
        const char* sent;  // null: refused with the toast
    };
    // The limit counts characters, not bytes: each of these takes three bytes in UTF-8, so the
    // accepted twelve are 36 bytes long. The last row sends the anchor's name, "我", followed by
    // "开播啦".
    const Row rows[] = {
        {"twelve characters are accepted", "一二三四五六七八九十一二", "一二三四五六七八九十一二"},
        {"thirteen are refused", "一二三四五六七八九十一二三", nullptr},
        {"an empty theme names the anchor", "", "我开播啦"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // One panel serves all rows, so the text and the toasts of the previous row must go first,
        // or the next theme would be added to the old one.
        ready().textField()->setText("");
        ui::ToastCenter::defaultCenter().reset();
        if (*row.typed)
            type(row.typed);
        const int before = applications();
        start();
        if (row.sent) {
            EXPECT_EQ(services->count(std::string("liveZovuApplyRoom ") + row.sent + " 难道在土星?"), 1);
            ASSERT_TRUE(services->applyAnswer);
            services->applyAnswer(false, "申请失败");
        } else {
            EXPECT_EQ(applications(), before);
            EXPECT_TRUE(toasted(VMDirectReadyView::kThemeTooLong));
        }
        // Holds on both ways: after a refused theme and after a failed application the anchor can
        // press start again.
        EXPECT_EQ(ready().startButton()->currentTitle(), VMDirectReadyView::kStartTitle);
    }
}

TEST_F(ReadyPanel, OneShareTargetAtMostAndPressingTheChosenOneClearsIt)
{
    EXPECT_EQ(selected(), std::vector<int64_t>{VMDirectReadyView::kMoments});
    window->layoutIfNeeded();
    EXPECT_TRUE(ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-ready.png"));
    ui::UIEvents::tapView(*ready().shareButton(VMDirectReadyView::kMoments));
    EXPECT_TRUE(selected().empty());
    // With no target chosen, going live must record no share. The application still goes out and
    // is answered below, as the button would otherwise take no second press.
    start();
    EXPECT_TRUE(platform::OutsideSdk::shared().shares().empty());
    services->applyAnswer(false, "申请失败");

    ui::UIEvents::tapView(*ready().shareButton(VMDirectReadyView::kMoments));
    ui::UIEvents::tapView(*ready().shareButton(VMDirectReadyView::kWechat));
    EXPECT_EQ(selected(), std::vector<int64_t>{VMDirectReadyView::kWechat});
    start();
    // The share is recorded when start is pressed, before the application has an answer. One entry
    // in total also confirms that the first start added none.
    const auto shares = platform::OutsideSdk::shared().shares();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].platform, 1);
    EXPECT_EQ(shares[0].title, "『我』的直播");
}

// No share service runs on this platform: whichever target the anchor
// chose, going live must not tell him that the room was shared.
TEST_F(ReadyPanel, WithNoShareServiceEveryTargetSaysTheShareFailed)
{
    for (int64_t target = 0; target < VMDirectReadyView::kShareCount; ++target) {
        SCOPED_TRACE(target);
        // Walks a copy, because dismissing an alert takes it off the list. Clearing it here lets
        // the size check below count only this round's alert.
        for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
            alert->dismissWithClickedButtonIndex(0, false);
        // Pressing a chosen target clears it, so one that is already selected, as Moments is at
        // first, must not be tapped.
        if (!ready().shareButton(target)->isSelected())
            ui::UIEvents::tapView(*ready().shareButton(target));
        ASSERT_EQ(selected(), std::vector<int64_t>{target});
        start();
        advance(0);
        ASSERT_EQ(ui::UIAlertView::visibleAlerts().size(), 1u);
        const auto& alert = *ui::UIAlertView::visibleAlerts().back();
        EXPECT_EQ(alert.title(), "分享");
        EXPECT_NE(alert.message(), "分享成功");
        EXPECT_EQ(alert.message(), "失败原因Code: " + std::to_string(platform::OutsideSdk::kNoShareService) + "\n");
        ASSERT_TRUE(services->applyAnswer);
        services->applyAnswer(false, "申请失败");
    }
    // The last round's alert is still up, and the list of visible alerts is shared, so it would
    // otherwise reach the next test.
    for (const auto& alert : std::vector(ui::UIAlertView::visibleAlerts()))
        alert->dismissWithClickedButtonIndex(0, false);
}

TEST_F(ReadyPanel, TheIdentityCheckStopsOnlyAnUncheckedAnchorWhileTheSwitchIsOn)
{
    struct Row {
        const char* why;
        const char* isAuth;
        bool bAuth;
        bool applies;
    };
    const Row rows[] = {
        {"the switch not yet fetched counts as off", "", false, true},
        {"switch on, not checked: the check opens instead", "YES", false, false},
        {"switch on, already checked", "YES", true, true},
        {"switch off", "NO", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        platform::OutsideSdk::shared().setRemoteString("ISAUTH", row.isAuth);
        me->bAuth = row.bAuth;
        const int before = applications();
        start();
        // Only the second row expects no application: its count must stay at the earlier value,
        // while the others rise by one.
        EXPECT_EQ(applications(), before + (row.applies ? 1 : 0));
        if (row.applies) {
            services->applyAnswer(false, "网络异常");
            continue;
        }
        // The identity check opened over everything; the anchor closes it.
        std::shared_ptr<XXPersonAuthView> check;
        // The check is a direct subview of the window, not of the room's view, so it is found
        // there by its type.
        for (const auto& view : window->subviews())
            if (auto found = std::dynamic_pointer_cast<XXPersonAuthView>(view))
                check = found;
        ASSERT_TRUE(check);
        advance(400);
        // A tap near the window's corner falls outside the check's box and closes it. The waits on
        // either side let it finish coming and going.
        ui::UIEvents::tap(*window, ui::Point{5, 5});
        advance(400);
        EXPECT_EQ(check->superview(), nullptr);
    }
}

TEST_F(ReadyPanel, TheStartAppliesOnceAndAFailureMakesItReadyAgain)
{
    start();
    EXPECT_EQ(ready().startButton()->currentTitle(), VMDirectReadyView::kApplyingTitle);
    ui::UIEvents::tapView(*ready().startButton()); // while applying: the button takes no touch
    EXPECT_EQ(applications(), 1);
    services->applyAnswer(false, "网络异常");
    EXPECT_TRUE(toasted("网络异常"));
    EXPECT_EQ(ready().startButton()->currentTitle(), VMDirectReadyView::kStartTitle);
    start();
    EXPECT_EQ(applications(), 2);
    // The panel's delegate is the room's events object. That object also serves as the room
    // client's delegate, so it is cast to the right base before the addresses are compared.
    EXPECT_EQ(services->applyDelegate.lock().get(), static_cast<VMDirectReadyViewDelegate*>(room->events().get()));
}

TEST_F(ReadyPanel, AGrantedRoomTakesThePanelAwayAndShowsTheCloseButton)
{
    ASSERT_TRUE(room->closeBtn()->isHidden());
    // Keeps the panel alive after the room lets go of it, so that its superview can still be read.
    const auto panel = room->readyView();
    start();
    services->applyAnswer(true, "申请成功");
    advance(0);
    EXPECT_EQ(panel->superview(), nullptr);
    EXPECT_FALSE(room->closeBtn()->isHidden());
    advance(3000); // the opening animation runs out
}

// The panel lies over the camera's picture, which may be all white (a white
// wall behind the anchor): the white invitation and the theme's white
// placeholder then read only by their dark shadows under the letters.
TEST_F(ReadyPanel, ItsWhiteTextsReadOverAWhiteCameraPicture)
{
    ASSERT_TRUE(room->preView());
    EXPECT_EQ(services->preView.lock(), room->preView()) << "the screen's preview is the capture's";
    room->preView()->setBackgroundColor(ui::whiteColor());
    ui::UIView* invite = nullptr;
    // The panel is searched by text for the invitation label, so a change of that wording must be
    // made here too.
    for (const auto& view : ready().subviews())
        if (auto* label = dynamic_cast<ui::UILabel*>(view.get()); label && label->text() == "邀请朋友捧场^_^")
            invite = label;
    ASSERT_NE(invite, nullptr);
    ASSERT_TRUE(ready().textField()->text().empty());
    window->layoutIfNeeded();
    const platform::Image image = ui::renderImage(*window);
    ui::renderPng(*window, std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "live-room-ready-on-white.png");
    struct Row {
        const char* what;
        ui::UIView* view;
    } rows[] = {{"the invitation", invite}, {"the theme's placeholder", ready().textField()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The picture is of the whole window, so the view's box must be in window coordinates
        // before pixels are read from it.
        const ui::Rect box = row.view->convertRectTo(row.view->bounds(), window.get());
        int dark = 0;
        for (int y = int(box.y()); y < int(box.maxY()) + 2; ++y)
            for (int x = int(box.x()); x < int(box.maxX()); ++x) {
                const auto p = image.pixel(x, y);
                // A pixel counts as dark only when all three channels are below 180, so white
                // letters on white add nothing. More than 40 such pixels must come from the
                // shadow.
                dark += p.r < 180 && p.g < 180 && p.b < 180;
            }
        EXPECT_GT(dark, 40) << "white on white: no shadow";
    }
}

// The place the broadcast is from ("定位中" until the city is known) reads
// over a white, a yellow and a black camera picture at 4.5:1, as text must.
TEST_F(ReadyPanel, TheLocationReadsOverAnyCameraPicture)
{
    auto* location = ready().locationLabel();
    ASSERT_NE(location, nullptr);
    ASSERT_FALSE(location->text().empty());
    const struct {
        const char* name;
        ui::Color colour;
    } backdrops[] = {{"white", ui::whiteColor()}, {"yellow", ui::rgb(255, 230, 0)}, {"black", ui::blackColor()}};
    for (const auto& backdrop : backdrops) {
        SCOPED_TRACE(backdrop.name);
        const auto contrast = test_support::textContrast(*location, location->textColor(), backdrop.colour);
        // Enough letter edges must be found first, or the share below would say nothing. Then nine
        // in ten of them must be readable.
        EXPECT_GT(contrast.glyphEdges, 20u);
        EXPECT_GE(contrast.share(), 0.9) << contrast.readable << " of " << contrast.glyphEdges;
    }
}
