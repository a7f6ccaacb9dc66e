/*
 * Drives text inputs, alerts, scroll and table views, a spinner and the application through the
 * events a user or the system would send, then checks what they did. Each test builds its own
 * views on the fixture's reset application and reads results from view state, from delegates that
 * log their calls, from posted notifications, from the text of dumpTree or from rendered pixels.
 * Steps within a test build on each other: an offset, a first responder or a list of calls carries
 * over to the next expectation, so adding or moving a step shifts the numbers after it.
 */
#include "KitFixture.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/UIActivityIndicatorView.h"
#include "platform/ui/UIAlertController.h"
#include "platform/ui/UIAlertView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"

#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;

namespace {

// Keeps the names of the notifications it was built for, in the order they are posted, so that a
// test can compare the whole sequence and not just whether each one came.
class Recorder {
public:
    explicit Recorder(std::vector<std::string> names)
    {
        // Every name is registered under the same observer, this, which is why the destructor can
        // drop them with one call.
        for (auto& n : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                n, this, [this](const platform::Notification& note) { seen.push_back(note.name); });
    }
    // The callbacks write into seen through this; one left registered would write into a destroyed
    // vector at the next post.
    ~Recorder() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    std::vector<std::string> seen;
};

// Stands in for a screen's field delegate: it lowers the keyboard on Return and limits how long
// the text may grow.
class ReturnCounter : public UITextFieldDelegate {
public:
    bool textFieldShouldReturn(UITextField& field) override
    {
        ++returns;
        // Giving up first responder here is what hides the keyboard when the test presses Return;
        // the field is expected to be out of editing right after.
        field.resignFirstResponder();
        return true;
    }
    // Works out the size the text would have after the edit: what is there, less the replaced
    // part, plus the new part. In UTF-8 "主播" takes 6 bytes, so adding "ab" gives 6 - 0 + 2 = 8 and
    // is let in, while "cdef" would give 8 - 0 + 4 = 12 and is refused whole, not cut to fit.
    bool shouldChangeCharacters(UITextField& field, size_t location, size_t length, const std::string& r) override
    {
        // At most eight bytes, as screens limit their fields.
        return field.text().size() - length + r.size() <= 8 && location <= field.text().size();
    }
    int returns = 0;
};

} // namespace

TEST_F(KitTest, TypingGoesToTheFirstResponderAndTheKeyboardIsAnnounced)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto field = make<UITextField>(Rect(10, 10, 200, 30));
    field->setPlaceholder("昵称");
    ReturnCounter delegate;
    field->setDelegate(&delegate);
    window->addSubview(field);
    auto other = make<UITextView>(Rect(10, 60, 200, 80));
    window->addSubview(other);

    // Starts listening before the first tap, so that the keyboard coming up is part of the
    // sequence compared at the end.
    Recorder keyboard({"UIKeyboardWillShowNotification", "UIKeyboardDidShowNotification",
                       "UIKeyboardWillHideNotification", "UIKeyboardDidHideNotification",
                       "UITextFieldTextDidChangeNotification", "UITextViewTextDidChangeNotification"});
    EXPECT_FALSE(UIEvents::typeText("x")) << "nobody takes typing yet";
    UIEvents::tapView(*field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(UIView::isKeyboardVisible());
    EXPECT_TRUE(UIEvents::typeText("主播"));
    EXPECT_TRUE(UIEvents::typeText("ab"));
    // The result tells that a first responder was there to be offered the text, not that the text
    // changed; the next line shows the field as it was.
    EXPECT_TRUE(UIEvents::typeText("cdef")) << "typing is offered; the delegate refuses what is too long";
    EXPECT_EQ(field->text(), "主播ab");
    EXPECT_TRUE(UIEvents::deleteBackward());
    EXPECT_EQ(field->text(), "主播a");
    EXPECT_TRUE(UIEvents::deleteBackward());
    EXPECT_EQ(field->text(), "主播") << "a whole character goes";

    // Moving to another text input keeps the keyboard up.
    UIEvents::tapView(*other);
    EXPECT_TRUE(other->isFirstResponder());
    UIEvents::typeText("hi");
    // In a text view Return is text: it adds a line break and counts as a second change, where a
    // text field asks its delegate instead.
    UIEvents::pressReturn();
    EXPECT_EQ(other->text(), "hi\n");
    UIEvents::tapView(*field);
    EXPECT_TRUE(UIEvents::pressReturn());
    EXPECT_EQ(delegate.returns, 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(UIView::isKeyboardVisible());

    // One show pair comes from the first tap and one hide pair from the final Return. Between them
    // are four field changes (two accepted insertions and two deletions; the refused "cdef" posts
    // nothing) and two text view changes ("hi" and the line break). Moving between the two inputs
    // adds no hide or show, which is how the test knows the keyboard stayed up.
    std::vector<std::string> expected = {
        "UIKeyboardWillShowNotification",       "UIKeyboardDidShowNotification",
        "UITextFieldTextDidChangeNotification", "UITextFieldTextDidChangeNotification",
        "UITextFieldTextDidChangeNotification", "UITextFieldTextDidChangeNotification",
        "UITextViewTextDidChangeNotification",  "UITextViewTextDidChangeNotification",
        "UIKeyboardWillHideNotification",
        "UIKeyboardDidHideNotification",
    };
    EXPECT_EQ(keyboard.seen, expected);

    // Removing the first responder from the window resigns it.
    UIEvents::tapView(*other);
    other->removeFromSuperview();
    EXPECT_EQ(UIView::currentFirstResponder(), nullptr);
    EXPECT_FALSE(UIView::isKeyboardVisible());
}

TEST_F(KitTest, AlertsAreAnsweredThroughTheirButtons)
{
    // Logs each answer as title and button index, so one string shows both which alert was
    // answered and how.
    struct Delegate : UIAlertViewDelegate {
        void alertViewClickedButtonAtIndex(UIAlertView& alert, size_t index) override
        {
            answers.push_back(alert.title() + ":" + std::to_string(index));
        }
        std::vector<std::string> answers;
    } delegate;
    auto alert = std::make_shared<UIAlertView>("提示", "有新版本喽,去看看吧~~!!", &delegate, "取消",
                                               std::vector<std::string>{"更新"});
    alert->show();
    ASSERT_EQ(UIAlertView::visibleAlerts().size(), 1u);
    // A shown alert lives in a window of its own, placed last in the application's list.
    EXPECT_EQ(UIApplication::sharedApplication().windows().back(), alert->window());
    EXPECT_NE(dumpTree(*alert->window()).find("title=\"更新\""), std::string::npos);
    // The alert has two buttons, so 0 and 1 are the valid indexes. An index past them is refused
    // and leaves the alert up, otherwise the next answer would find none.
    EXPECT_FALSE(UIEvents::answerAlert(2));
    EXPECT_TRUE(UIEvents::answerAlert(1));
    EXPECT_EQ(delegate.answers, (std::vector<std::string>{"提示:1"}));
    EXPECT_TRUE(UIAlertView::visibleAlerts().empty());

    auto window = make<UIWindow>();
    auto root = make<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto controller = make<UIAlertController>("标题", "消息", AlertStyle::Alert);
    std::vector<std::string> chosen;
    // The presenting controller must already be free when a handler runs, so that a handler can
    // present something else straight away.
    controller->addAction({"取消", AlertActionStyle::Cancel, [&](const UIAlertAction& a) {
        // The alert is gone before the handler runs.
        EXPECT_FALSE(root->presentedViewController());
        chosen.push_back(a.title);
    }});
    controller->addAction({"确定", AlertActionStyle::Default, [&](const UIAlertAction& a) { chosen.push_back(a.title); }});
    root->presentViewController(controller, false);
    // Tapping the button on screen answers it as well.
    auto* panel = static_cast<UIAlertPanel*>(&controller->view());
    // The first button is the cancel action here, so only its handler adds to chosen; the other
    // action's title must not appear.
    UIEvents::tapView(*panel->buttons()[0]);
    EXPECT_EQ(chosen, (std::vector<std::string>{"取消"}));
    EXPECT_FALSE(UIEvents::answerAlert(0)) << "no alert left";
}

TEST_F(KitTest, PagedScrollViewTurnsOnePagePerSwipe)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    // The view's width is the page width: 3 pages of 375 make 1125 of content, and the furthest
    // offset is 1125 - 375 = 750.
    auto scroll = make<UIScrollView>(Rect(0, 100, 375, 200));
    scroll->setPagingEnabled(true);
    scroll->setContentSize(Size{375 * 3, 200});
    window->addSubview(scroll);
    auto pages = make<UIPageControl>(Rect(0, 300, 375, 20));
    pages->setNumberOfPages(3);
    window->addSubview(pages);
    struct Delegate : UIScrollViewDelegate {
        UIPageControl* pages = nullptr;
        void scrollViewDidEndDecelerating(UIScrollView& s) override
        {
            // The cast cuts off any fraction, which is right only at rest on a page edge: 750 /
            // 375 gives 2, but a view still moving at 740 would give 1. Hence the page is set when
            // the movement has ended.
            pages->setCurrentPage(int(s.contentOffset().x / s.bounds().width()));
        }
    } delegate;
    delegate.pages = pages.get();
    scroll->setDelegate(&delegate);

    // The steps are cumulative, each swipe starting from the offset the one before left: 0, 375,
    // 375, 750, 750, 375. Changing or reordering one changes what the later ones must expect.
    struct Step {
        double dx;
        double offset;
        int page;
    } steps[] = {
        {-200, 375, 1},  // a swipe to the left shows the next page
        {-50, 375, 1},   // too short a drag springs back
        {-300, 750, 2},
        {-300, 750, 2},  // past the last page nothing moves
        {200, 375, 1},   // back one page
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.dx);
        UIEvents::swipe(*scroll, s.dx);
        EXPECT_EQ(scroll->contentOffset().x, s.offset);
        EXPECT_EQ(pages->currentPage(), s.page);
    }
    // The dump prints the zero-based index before the number of pages, so 1/3 is the middle page,
    // where the last swipe back ended.
    EXPECT_NE(dumpTree(*window).find("UIPageControl frame=(0,300,375,20) page=1/3"), std::string::npos);
}

TEST_F(KitTest, TableViewReusesCellsThatScrollOut)
{
    // Serves as data source and delegate at once, and counts the cells it had to create; that
    // count is what shows whether scrolling reuses them.
    struct Source : UITableViewDataSource, UITableViewDelegate {
        size_t numberOfRows(UITableView&, size_t) override { return 100; }
        std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, IndexPath path) override
        {
            // Asks for a cell that has scrolled out first and makes one only when there is none to
            // hand back.
            auto cell = table.dequeueReusableCell("row");
            if (!cell) {
                cell = make<UITableViewCell>("row");
                ++made;
            }
            // Set for new and reused cells alike: a reused cell still carries the text of the row
            // it showed before.
            cell->textLabel().setText("第" + std::to_string(path.row) + "行");
            return cell;
        }
        void didSelectRow(UITableView&, IndexPath path) override { selected.push_back(path.row); }
        int made = 0;
        std::vector<size_t> selected;
    } source;
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto table = make<UITableView>(Rect(0, 0, 375, 440));
    table->setDataSource(&source);
    table->setTableDelegate(&source);
    window->addSubview(table);
    table->reloadData();
    // 4400 for 100 rows is 44 a row, so the 440-high table shows exactly 10 rows at offset 0.
    EXPECT_EQ(table->contentSize().height, 4400);
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(source.made, 10);

    // 2200 / 44 = 50, so this jumps to row 50 with no row in common with before. The ten old cells
    // have to be given back before new ones are asked for, or the source would make more.
    table->setContentOffset(Point{0, 2200});
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(source.made, 10) << "rows 50 to 59 reuse the cells of rows 0 to 9";
    // Stops the test here if the row has no cell, as the lines below dereference it.
    ASSERT_TRUE(table->cellForRow(IndexPath{0, 50}));
    EXPECT_EQ(table->cellForRow(IndexPath{0, 50})->textLabel().text(), "第50行");
    // Half a row more shows one more row.
    table->setContentOffset(Point{0, 2222});
    // The view now spans 2222 to 2662. Row 50 (2200 to 2244) is still partly in and row 60 (2640
    // to 2684) has come in, so 11 cells are needed at once. The ten there are all in use, and one
    // more is made.
    EXPECT_EQ(table->visibleCells().size(), 11u);
    EXPECT_EQ(source.made, 11);

    // A tap on a row (on its label) selects it through the responder chain.
    UIEvents::tapView(table->cellForRow(IndexPath{0, 52})->textLabel());
    EXPECT_EQ(source.selected, (std::vector<size_t>{52}));
    // A drag scrolls and selects nothing.
    UIEvents::pan(*window, Point{100, 300}, Point{100, 100});
    // The finger goes up by 200, so the offset grows by 200: 2222 + 200 = 2422. That is short of
    // the furthest offset, 4400 - 440 = 3960, so no limit plays a part.
    EXPECT_EQ(table->contentOffset().y, 2422);
    EXPECT_EQ(source.selected.size(), 1u);
}

TEST_F(KitTest, ActivityIndicatorTurnsOnTheClock)
{
    auto spinner = make<UIActivityIndicatorView>();
    EXPECT_TRUE(spinner->isHidden());
    spinner->startAnimating();
    EXPECT_FALSE(spinner->isHidden());
    // Time passes only on the fixture's virtual clock, so the count is exact: three spans of 83
    // ms, 249 ms in all, make three steps.
    advance(83 * 3);
    EXPECT_EQ(spinner->step(), 3);
    spinner->stopAnimating();
    // Long enough for about six more steps if the animation were still scheduled after the stop.
    advance(500);
    EXPECT_EQ(spinner->step(), 3);
    EXPECT_TRUE(spinner->isHidden());
}

TEST_F(KitTest, ApplicationEventsReachTheDelegate)
{
    // Logs each callback as a word, so that one comparison covers both which calls came and their
    // order.
    struct Delegate : UIApplicationDelegate {
        std::vector<std::string> events;
        bool didFinishLaunching(UIApplication&) override { events.push_back("launch"); return true; }
        void applicationWillResignActive(UIApplication&) override { events.push_back("resign"); }
        void applicationDidEnterBackground(UIApplication&) override { events.push_back("background"); }
        void applicationWillEnterForeground(UIApplication&) override { events.push_back("foreground"); }
        void applicationDidBecomeActive(UIApplication&) override { events.push_back("active"); }
        bool openURL(UIApplication&, const std::string& url) override
        {
            events.push_back("url " + url);
            return true;
        }
    } delegate;
    auto& app = UIApplication::sharedApplication();
    app.setDelegate(&delegate);
    // Launching also makes the application active, so two entries come from this call.
    app.launch();
    // An active application resigns before it goes to the background: "resign", then "background".
    app.enterBackground();
    EXPECT_EQ(app.applicationState(), ApplicationState::Background);
    // Coming to the foreground does not make it active by itself; the second "active" comes from
    // the call after it.
    app.enterForeground();
    app.becomeActive();
    EXPECT_TRUE(app.receiveURL("velmora://enterRoom?id=1"));
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground",
                                                         "active", "url velmora://enterRoom?id=1"}));
    // The outgoing direction: the application notes the address in openedURLs. An empty one is
    // refused and leaves no entry.
    EXPECT_TRUE(app.openURL("https://example.invalid/store"));
    EXPECT_FALSE(app.openURL(""));
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"https://example.invalid/store"}));
}

namespace {

// The columns where the field's dark text was drawn: [first, last].
std::pair<int, int> inkColumns(UIView& view)
{
    auto picture = renderImage(view);
    // Starts with first beyond the right edge and last before the left one, so a picture without
    // ink gives first > last, which the caller's ASSERT_LT catches.
    int first = picture.width(), last = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (const auto p = picture.pixel(x, y); p.a > 0 && p.r < 128) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

} // namespace

TEST_F(KitTest, TextFieldTextStaysClearOfItsSideViewsAndFollowsItsAlignment)
{
    // The text gets what the visible side views leave of the 300: 300 - 40 - 100 = 160 with both,
    // 300 - 40 = 260 when the right one is not shown. It starts at 40 in each case because the
    // left view is always there.
    struct Case {
        const char* what;
        platform::TextAlignment alignment;
        ViewMode rightMode;
        bool editing;
        double rectX, rectWidth; // the text rect of a 300-wide field
    };
    // Left view 40 wide (always), right view 100 wide.
    const Case cases[] = {
        {"left, right view always", platform::TextAlignment::Left, ViewMode::Always, false, 40, 160},
        {"centred, right view always", platform::TextAlignment::Center, ViewMode::Always, false, 40, 160},
        {"right, right view while editing, not editing", platform::TextAlignment::Right, ViewMode::WhileEditing,
         false, 40, 260},
        {"right, right view while editing, editing", platform::TextAlignment::Right, ViewMode::WhileEditing, true,
         40, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = make<UIWindow>();
        window->makeKeyAndVisible();
        auto field = make<UITextField>(Rect(0, 0, 300, 30));
        field->setBackgroundColor(whiteColor());
        field->setLeftView(make<UIView>(Rect(0, 0, 40, 30)));
        field->setLeftViewMode(ViewMode::Always);
        field->setRightView(make<UIView>(Rect(0, 0, 100, 30)));
        field->setRightViewMode(c.rightMode);
        field->setTextAlignment(c.alignment);
        field->setText("WWWW");
        window->addSubview(field);
        // The tap makes the field first responder, which is what brings out a right view shown
        // only while editing.
        if (c.editing)
            UIEvents::tapView(*field);
        field->layoutIfNeeded();

        const Rect rect = field->textRectForBounds(field->bounds());
        EXPECT_DOUBLE_EQ(rect.x(), c.rectX);
        EXPECT_DOUBLE_EQ(rect.width(), c.rectWidth);
        const auto [first, last] = inkColumns(*field);
        ASSERT_LT(first, last) << "text drawn";
        // Ink columns are pixels and the rect is in points; they compare directly because the
        // picture has one pixel to a point.
        EXPECT_GE(first, c.rectX);
        EXPECT_LE(last, c.rectX + c.rectWidth);
        const double middle = (first + last) / 2.0;
        // Being inside the rect does not prove the alignment, so each case also checks the edge or
        // the middle. Left ink must start before 44, centred ink must lie within 3 of 40 + 80 =
        // 120, and right ink must end past 296 when not editing or past 196 when editing.
        switch (c.alignment) {
        case platform::TextAlignment::Left: EXPECT_LT(first, c.rectX + 4); break;
        case platform::TextAlignment::Center: EXPECT_NEAR(middle, c.rectX + c.rectWidth / 2, 3); break;
        case platform::TextAlignment::Right: EXPECT_GT(last, c.rectX + c.rectWidth - 4); break;
        }
        // Ends editing, so that the next case's field starts with no first responder from this
        // one.
        field->resignFirstResponder();
    }
}
