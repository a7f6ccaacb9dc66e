/*
 * Checks handlers given as blocks for control events, alert views and action sheets. The name
 * table is tested alone with no window, while the other cases share a fixture that puts one button
 * on the screen. Alerts and sheets follow one path: the call shows the view and puts a handler in
 * the delegate's place, a press runs the block with the button's index, and the earlier delegate
 * is then put back if it still lives. An empty block leaves the delegate where it was. The
 * recorders play that earlier delegate, so their empty lists show that the block answered in their
 * stead.
 */
#include "../widgets/WidgetFixture.h"

#include "app_kit/handlers/BUIControl.h"
#include "app_kit/handlers/BUIView.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIViewController.h"

#include <filesystem>

namespace {

using widget_test::WidgetTest;

TEST(BUIControlNames, TheNineteenNamesGoToTheirValuesAndBack)
{
    // Names belong to whole values, not to single bits: 0xFFF and 0xF0000 are masks of many bits
    // and still have one name each. A lookup that split a mask into its bits would fail on those
    // rows.
    const std::pair<uint32_t, const char*> table[] = {
        {1, "UIControlEventTouchDown"}, {2, "UIControlEventTouchDownRepeat"},
        {4, "UIControlEventTouchDragInside"}, {8, "UIControlEventTouchDragOutside"},
        {16, "UIControlEventTouchDragEnter"}, {32, "UIControlEventTouchDragExit"},
        {64, "UIControlEventTouchUpInside"}, {128, "UIControlEventTouchUpOutside"},
        {256, "UIControlEventTouchCancel"}, {0xFFF, "UIControlEventAllTouchEvents"},
        {0x1000, "UIControlEventValueChanged"}, {0x10000, "UIControlEventEditingDidBegin"},
        {0x20000, "UIControlEventEditingChanged"}, {0x40000, "UIControlEventEditingDidEnd"},
        {0x80000, "UIControlEventEditingDidEndOnExit"}, {0xF0000, "UIControlEventAllEditingEvents"},
        {0xF000000, "UIControlEventApplicationReserved"}, {0xF0000000, "UIControlEventSystemReserved"},
        {0xFFFFFFFF, "UIControlEventAllEvents"},
    };
    for (const auto& [value, name] : table) {
        EXPECT_EQ(BUIControl::eventName(value), name);
        EXPECT_EQ(BUIControl::eventWithName(name), value) << name;
    }
    // 64 | 128 is 192, which has no row in the table, so the name falls back to "description". The
    // way back is lost: that word gives 0xFFFFFFFF, not 192.
    EXPECT_EQ(BUIControl::eventName(64 | 128), "description");
    // An unknown name gives the same value as "UIControlEventAllEvents", so a caller can't tell
    // the two apart by the result.
    EXPECT_EQ(BUIControl::eventWithName("UIControlEventTouchUp"), 0xFFFFFFFFu);
    EXPECT_EQ(BUIControl::eventWithName("description"), 0xFFFFFFFFu);
}

class BlockHandlersTest : public WidgetTest {
protected:
    std::shared_ptr<ui::UIButton> button;
    // Made once the main loop is bound to the test's thread.
    void SetUp() override
    {
        WidgetTest::SetUp();
        button = ui::make<ui::UIButton>(ui::Rect(10, 100, 100, 40));
        screen->view().addSubview(button);
    }
};

TEST_F(BlockHandlersTest, ASecondHandlerReplacesTheFirstAndRemovalStopsIt)
{
    int first = 0, second = 0;
    BUIControl::handleControlEvent(*button, ui::ControlEventTouchUpInside, [&](ui::UIControl&) { ++first; });
    BUIControl::handleControlEvent(*button, ui::ControlEventTouchUpInside, [&](ui::UIControl& c) {
        EXPECT_EQ(&c, button.get());
        ++second;
    });
    // One tap must run one block. Were handlers added up instead of replaced, first would be 1
    // here as well.
    ui::UIEvents::tapView(*button);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    BUIControl::removeHandlerForEvent(*button, ui::ControlEventTouchUpInside);
    BUIControl::removeHandlerForEvent(*button, ui::ControlEventValueChanged); // none attached
    ui::UIEvents::tapView(*button);
    EXPECT_EQ(second, 1);
    // Looks at the control itself: removal has to take the action off the button, not just forget
    // the block behind it.
    EXPECT_FALSE(button->hasActions(ui::ControlEventTouchUpInside));
}

TEST_F(BlockHandlersTest, ACombinationWithoutANameRunsTheBlockForEachOfItsEvents)
{
    std::vector<uint32_t> runs;
    // The mask is 192, a value without a name. The block is still reached by either of its two
    // events, so the two sends below add one entry each and the size ends at 2.
    BUIControl::handleControlEvent(*button, ui::ControlEventTouchUpInside | ui::ControlEventTouchUpOutside,
                                   [&](ui::UIControl&) { runs.push_back(uint32_t(runs.size())); });
    button->sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    button->sendActionsForControlEvents(ui::ControlEventTouchUpOutside);
    EXPECT_EQ(runs.size(), 2u);
    BUIControl::callActionBlock(*button, 64 | 128); // nothing is kept under "description"
    EXPECT_EQ(runs.size(), 2u);

    // A named combination keeps its one entry.
    int all = 0;
    // 0xFFF contains the touch-down bit, 1, so a touch down reaches this block, and just once
    // although the mask holds twelve bits. The block attached above listens for 64 and 128 and is
    // not touched by it.
    BUIControl::handleControlEvent(*button, 0xFFF, [&](ui::UIControl&) { ++all; });
    button->sendActionsForControlEvents(ui::ControlEventTouchDown);
    EXPECT_EQ(all, 1);
}

// Stands as an alert's own delegate and notes the pressed indexes in order, so a test can tell
// whether a press reached the delegate or was answered by a block.
class Recorder : public ui::UIAlertViewDelegate {
public:
    std::vector<size_t> presses;
    void alertViewClickedButtonAtIndex(ui::UIAlertView&, size_t index) override { presses.push_back(index); }
};

// Builds an alert with two buttons, so the tests can answer it with index 0 or 1. The delegate is
// passed as a plain pointer and stays the caller's to keep alive.
std::shared_ptr<ui::UIAlertView> alertFor(ui::UIAlertViewDelegate* delegate)
{
    return std::make_shared<ui::UIAlertView>("标题", "内容", delegate, "取消", std::vector<std::string>{"确定"});
}

TEST_F(BlockHandlersTest, AnEmptyCompletionShowsTheAlertAndKeepsItsDelegate)
{
    Recorder recorder;
    auto alert = alertFor(&recorder);
    // With nothing to run there is no reason to take the delegate's place, so the press below goes
    // to the recorder as index 1.
    BUIView::zovuWithCompletionHandler(*alert, {});
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->delegate(), &recorder);
    ui::UIEvents::answerAlert(1);
    EXPECT_EQ(recorder.presses, std::vector<size_t>{1});
}

TEST_F(BlockHandlersTest, APressRunsTheBlockThenGivesThePreviousDelegateBack)
{
    Recorder recorder;
    auto alert = alertFor(&recorder);
    std::vector<int64_t> indexes;
    BUIView::zovuWithCompletionHandler(*alert, [&](int64_t i) { indexes.push_back(i); });
    // Has to be read while the alert is up: after the press the delegate is the recorder again,
    // and this pointer is needed further down to put the handler back by hand.
    ui::UIAlertViewDelegate* const handler = alert->delegate();
    EXPECT_NE(handler, &recorder);
    ui::UIEvents::answerAlert(1);
    EXPECT_EQ(indexes, std::vector<int64_t>{1});
    // The press is not passed on: the earlier delegate gets its place back but is never told of
    // the button the block answered.
    EXPECT_TRUE(recorder.presses.empty());
    EXPECT_EQ(alert->delegate(), &recorder);

    // The block stayed: made its own delegate again, the view's next press
    // runs the same block, and the delegate goes back once more.
    alert->setDelegate(handler);
    alert->show();
    ui::UIEvents::answerAlert(0);
    EXPECT_EQ(indexes, (std::vector<int64_t>{1, 0}));
    EXPECT_TRUE(recorder.presses.empty());
    EXPECT_EQ(alert->delegate(), &recorder);

    // Attached again, the block answers the next press too.
    BUIView::zovuWithCompletionHandler(*alert, [&](int64_t i) { indexes.push_back(10 + i); });
    ui::UIEvents::answerAlert(0);
    // The new block adds 10 + 0 = 10. A further plain 0 in the list would mean that the first
    // block had run too, so attaching again replaces it.
    EXPECT_EQ(indexes, (std::vector<int64_t>{1, 0, 10}));
    EXPECT_EQ(alert->delegate(), &recorder);
}

TEST_F(BlockHandlersTest, APreviousDelegateThatWentIsNotGivenBack)
{
    auto recorder = std::make_unique<Recorder>();
    auto alert = alertFor(recorder.get());
    int presses = 0;
    BUIView::zovuWithCompletionHandler(*alert, [&](int64_t) { ++presses; });
    // The delegate dies while the alert is still up. The press must still run the block, and the
    // alert must end with a null delegate, not with a pointer to the destroyed recorder.
    recorder.reset();
    ui::UIEvents::answerAlert(0);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(alert->delegate(), nullptr);
}

// The sheet's counterpart of the alert recorder. Indexes are signed here, where the alert's
// delegate method takes a size_t.
class SheetRecorder : public ui::UIActionSheetDelegate {
public:
    std::vector<int64_t> presses;
    void actionSheetClickedButtonAtIndex(ui::UIActionSheet&, int64_t index) override { presses.push_back(index); }
};

std::shared_ptr<ui::UIActionSheet> sheetFor(ui::UIActionSheetDelegate* delegate)
{
    // The order of the arguments is not the order of the indexes: "删除" is 0, "拍照" 1, "从相册选择" 2 and
    // "取消" 3. The expected numbers in the sheet tests rest on this.
    return std::make_shared<ui::UIActionSheet>("更换头像", delegate, "取消", "删除", std::vector<std::string>{"拍照", "从相册选择"});
}

// Taps the sheet's button with that title as a finger would.
bool tapSheetButton(ui::UIActionSheet& sheet, const std::string& title)
{
    // Buttons are found by title, so a test does not depend on their places. The result is false
    // if no button has the title or if tapView returns null, and callers assert on it to stop
    // before checking a press that did not happen.
    for (auto& b : sheet.buttons())
        if (b->currentTitle() == title)
            return ui::UIEvents::tapView(*b) != nullptr;
    return false;
}

TEST_F(BlockHandlersTest, EachSheetFormShowsTheSheetThatWayAndAPressRunsTheBlockThenGivesTheDelegateBack)
{
    auto toolbarView = ui::make<ui::UIToolbar>();
    auto tabBarView = ui::make<ui::UITabBar>();
    ui::UIToolbar& toolbar = *toolbarView;
    ui::UITabBar& tabBar = *tabBarView;
    ui::UIBarButtonItem item("更多", [] {});
    using Anchor = ui::UIActionSheet::Anchor;
    using Zovu = std::function<void(ui::UIActionSheet&, BUIView::Completion)>;
    // A row holds the form's name, the anchor kind and view the sheet must report, and the call
    // itself. The rect form reports the view its rectangle was given with, here the button; a bar
    // button item is not a view, so its row expects null.
    const std::tuple<const char*, Anchor, const ui::UIView*, Zovu> forms[] = {
        {"in view", Anchor::View, &screen->view(),
         [&](ui::UIActionSheet& s, BUIView::Completion c) { BUIView::zovuInView(s, screen->view(), std::move(c)); }},
        {"from toolbar", Anchor::Toolbar, toolbarView.get(),
         [&](ui::UIActionSheet& s, BUIView::Completion c) { BUIView::zovuFromToolbar(s, toolbar, std::move(c)); }},
        {"from tab bar", Anchor::TabBar, tabBarView.get(),
         [&](ui::UIActionSheet& s, BUIView::Completion c) { BUIView::zovuFromTabBar(s, tabBar, std::move(c)); }},
        {"from rect", Anchor::Rect, button.get(),
         [&](ui::UIActionSheet& s, BUIView::Completion c) {
             BUIView::zovuFromRect(s, ui::Rect(1, 2, 3, 4), *button, true, std::move(c));
         }},
        {"from bar button item", Anchor::BarButtonItem, nullptr,
         [&](ui::UIActionSheet& s, BUIView::Completion c) {
             BUIView::zovuFromBarButtonItem(s, item, false, std::move(c));
         }},
    };
    for (const auto& [name, anchor, view, zovu] : forms) {
        SCOPED_TRACE(name);
        // A fresh recorder, sheet and index list for each form, so that no press is carried from
        // one row to the next.
        SheetRecorder recorder;
        auto sheet = sheetFor(&recorder);
        std::vector<int64_t> indexes;
        zovu(*sheet, [&](int64_t i) { indexes.push_back(i); });
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->anchor(), anchor);
        EXPECT_EQ(sheet->anchorView(), view);
        EXPECT_NE(sheet->delegate(), &recorder);

        // Destructive first, the others, cancel last.
        ASSERT_TRUE(tapSheetButton(*sheet, "从相册选择"));
        EXPECT_EQ(indexes, std::vector<int64_t>{2});
        EXPECT_TRUE(recorder.presses.empty());
        EXPECT_EQ(sheet->delegate(), &recorder);
        EXPECT_FALSE(sheet->isVisible());
        // The sheet must leave the shared list of visible sheets as well as the screen; one left
        // there would still be listed when the next form opens its own.
        EXPECT_TRUE(ui::UIActionSheet::visibleSheets().empty());

        // Shown again by the same form, the block is attached again and
        // answers the next press; the cancel button is the last index.
        zovu(*sheet, [&](int64_t i) { indexes.push_back(10 + i); });
        ASSERT_TRUE(tapSheetButton(*sheet, "取消"));
        // Cancel is index 3, so the second block adds 10 + 3 = 13. The first block adds nothing
        // this time, which would have shown as a plain 3.
        EXPECT_EQ(indexes, (std::vector<int64_t>{2, 13}));
        EXPECT_EQ(sheet->delegate(), &recorder);
    }
    EXPECT_EQ(sheetFor(nullptr)->cancelButtonIndex(), 3);
    EXPECT_EQ(sheetFor(nullptr)->destructiveButtonIndex(), 0);
}

TEST_F(BlockHandlersTest, ASheetWithAnEmptyCompletionStillShowsAndItsDelegateAnswers)
{
    SheetRecorder recorder;
    auto sheet = sheetFor(&recorder);
    auto toolbar = ui::make<ui::UIToolbar>();
    BUIView::zovuFromToolbar(*sheet, *toolbar, {});
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->delegate(), &recorder);
    ASSERT_TRUE(tapSheetButton(*sheet, "删除"));
    // "删除" is the destructive button, so the recorder itself gets index 0.
    EXPECT_EQ(recorder.presses, std::vector<int64_t>{0});

    // A delegate gone while the sheet was up is not given back.
    auto gone = std::make_unique<SheetRecorder>();
    auto other = sheetFor(gone.get());
    int presses = 0;
    BUIView::zovuInView(*other, screen->view(), [&](int64_t) { ++presses; });
    gone.reset();
    ASSERT_TRUE(tapSheetButton(*other, "拍照"));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(other->delegate(), nullptr);
}

// A screen that asks through a sheet before removing a picture, the way a
// screen uses the block form: its button opens the sheet, the user taps a
// choice, and the block acts on the screen.
class PictureScreen : public ui::UIViewController {
public:
    std::shared_ptr<ui::UIButton> removeButton;
    // Held here as well as by the view tree, so the picture outlives its removal and a test can
    // still ask for its superview.
    std::shared_ptr<ui::UIView> picture;
    void viewDidLoad() override
    {
        picture = ui::make<ui::UIView>(ui::Rect(0, 64, 375, 300));
        picture->setBackgroundColor(ui::rgb(216, 61, 255));
        view().addSubview(picture);
        removeButton = ui::make<ui::UIButton>(ui::Rect(20, 400, 335, 44));
        removeButton->setTitle("删除照片", ui::ControlStateNormal);
        removeButton->setTitleColor(ui::rgb(0, 0, 0), ui::ControlStateNormal);
        removeButton->addTarget(this, [this](ui::UIControl&) { askToRemove(); }, ui::ControlEventTouchUpInside);
        view().addSubview(removeButton);
    }
    void askToRemove()
    {
        auto sheet = std::make_shared<ui::UIActionSheet>("删除这张照片？", nullptr, "取消", "删除",
                                                         std::vector<std::string>{});
        // The block keeps the sheet weakly, since it is attached to that same sheet and a strong
        // pointer could make the two hold each other. The index is compared with the sheet's own
        // destructive index, so "取消" and a sheet already gone both leave the picture alone.
        BUIView::zovuInView(*sheet, view(), [this, weak = std::weak_ptr(sheet)](int64_t index) {
            auto s = weak.lock();
            if (s && index == s->destructiveButtonIndex())
                picture->removeFromSuperview();
        });
    }
};

TEST_F(BlockHandlersTest, AScreenAsksThroughASheetAndTheTappedChoiceActs)
{
    auto screenWithPicture = ui::make<PictureScreen>();
    window().setRootViewController(screenWithPicture);
    advance(100);
    ui::UIEvents::tapView(*screenWithPicture->removeButton);
    // A reference to the live list, not a copy: the later checks on sheets see it empty and fill
    // as sheets close and open.
    auto& sheets = ui::UIActionSheet::visibleSheets();
    ASSERT_EQ(sheets.size(), 1u);
    auto sheet = sheets.back();
    EXPECT_EQ(sheet->anchorView(), &screenWithPicture->view());
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "app_kit_handlers";
    std::filesystem::create_directories(dir);
    // Asserts just that the picture of the sheet could be written; its pixels are not compared
    // with anything.
    EXPECT_TRUE(ui::renderPng(*sheet->window(), dir / "remove-sheet.png"));

    // Cancel leaves the picture; the second time "删除" removes it.
    ASSERT_TRUE(tapSheetButton(*sheet, "取消"));
    EXPECT_TRUE(screenWithPicture->picture->superview());
    EXPECT_TRUE(sheets.empty());
    ui::UIEvents::tapView(*screenWithPicture->removeButton);
    ASSERT_EQ(sheets.size(), 1u);
    // The second tap on the button made a new sheet, so it is taken from the list again; the
    // pointer held above is the cancelled one.
    ASSERT_TRUE(tapSheetButton(*sheets.back(), "删除"));
    EXPECT_FALSE(screenWithPicture->picture->superview());
    EXPECT_TRUE(sheets.empty());
    // The screen's own button is still in the window: the choice removed the picture and nothing
    // around it.
    EXPECT_NE(ui::dumpTree(window()).find("删除照片"), std::string::npos);
}

} // namespace
