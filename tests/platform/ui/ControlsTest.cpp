#include "KitFixture.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIDatePicker.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIPageControl.h"
#include "platform/ui/UIPickerView.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UISegmentedControl.h"
#include "platform/ui/UISlider.h"
#include "platform/ui/UISwitch.h"
#include "platform/ui/UITextView.h"
#include "platform/ui/UIWindow.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;

namespace {

// Counts the value-changed actions a control sends.
struct Changes {
    int count = 0;
    void watch(UIControl& control)
    {
        control.addTarget(this, [this](UIControl&) { ++count; }, ControlEventValueChanged);
    }
};

UIDatePicker::Date localDate(int year, int month, int day)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// Two columns of ten rows: "0分" to "9分", then "0" to "9" (a rate wheel).
struct RateWheel : UIPickerViewDataSource, UIPickerViewDelegate {
    std::vector<std::string> selections;
    int numberOfComponentsInPickerView(UIPickerView&) override { return 2; }
    int pickerViewNumberOfRowsInComponent(UIPickerView&, int) override { return 10; }
    std::string pickerViewTitleForRow(UIPickerView&, int row, int component) override
    {
        return std::to_string(row) + (component == 0 ? "分" : "");
    }
    double pickerViewWidthForComponent(UIPickerView&, int) override { return 100; }
    void pickerViewDidSelectRow(UIPickerView&, int row, int component) override
    {
        selections.push_back(std::to_string(component) + ":" + std::to_string(row));
    }
};

} // namespace

TEST_F(KitTest, PickerKeepsItsPreselectionAndReportsOnlyTheUsersChoices)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    RateWheel wheel;
    auto picker = make<UIPickerView>(Rect(0, 451, 375, 216));
    picker->setDataSource(&wheel);
    picker->setDelegate(&wheel);
    window->addSubview(picker);

    struct Pick {
        int row, component, selected;
    } picks[] = {
        {2, 0, 2},   // preselected as a sheet does before it shows
        {5, 1, 5},
        {42, 1, 9},  // past the last row: the last row
        {-3, 0, 0},  // before the first: the first
    };
    for (const auto& p : picks) {
        picker->selectRow(p.row, p.component, false);
        EXPECT_EQ(picker->selectedRowInComponent(p.component), p.selected);
    }
    picker->selectRow(2, 0, false);
    picker->selectRow(5, 1, false);
    EXPECT_TRUE(wheel.selections.empty()) << "selections in code are not reported";
    EXPECT_NE(dumpTree(*window).find("UIPickerView frame=(0,451,375,216) selected=(2,5)"), std::string::npos);
    EXPECT_EQ(picker->selectedRowInComponent(2), -1) << "no such component";

    // The two 100-point columns stand in the middle: 87.5 to 187.5 and 187.5 to 287.5.
    const double middle = 451 + 108;
    UIEvents::pan(*window, Point{130, middle}, Point{130, middle - 64}); // up two rows of 32
    UIEvents::tap(*window, Point{240, middle + 32});                       // the row below the band
    UIEvents::tap(*window, Point{240, middle});                            // the selected row: nothing
    UIEvents::pan(*window, Point{240, middle}, Point{240, middle + 320});  // down past the first row
    EXPECT_EQ(wheel.selections, (std::vector<std::string>{"0:4", "1:6", "1:0"}));
    EXPECT_EQ(picker->selectedRowInComponent(0), 4);

    // A reload with fewer rows keeps the selection inside them.
    picker->selectRow(9, 0, false);
    struct Short : RateWheel {
        int pickerViewNumberOfRowsInComponent(UIPickerView&, int) override { return 3; }
    } shorter;
    picker->setDelegate(&shorter);
    picker->setDataSource(&shorter);
    EXPECT_EQ(picker->selectedRowInComponent(0), 2);
}

TEST_F(KitTest, DatePickerShowsItsDateAndNeverPassesItsMaximum)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto picker = make<UIDatePicker>(Rect(0, 44, 375, 216));
    picker->setMinimumDate(localDate(1990, 1, 1));
    picker->setMaximumDate(localDate(2016, 3, 15));
    picker->setDate(localDate(1995, 8, 31));
    window->addSubview(picker);
    Changes changes;
    changes.watch(*picker);

    auto& wheels = picker->pickerView();
    EXPECT_EQ(wheels.numberOfRowsInComponent(0), 2016 - 1990 + 1);
    EXPECT_EQ(wheels.selectedRowInComponent(0), 5);
    EXPECT_EQ(wheels.selectedRowInComponent(1), 7);
    EXPECT_EQ(wheels.selectedRowInComponent(2), 30);
    EXPECT_EQ(wheels.titleForRow(5, 0), "1995年");
    EXPECT_NE(dumpTree(*window).find("UIDatePicker frame=(0,44,375,216) date=1995-08-31"), std::string::npos);

    struct Case {
        const char* what;
        int component, row;
        const char* date;
        int changes;
    } cases[] = {
        {"September has no 31st: the 30th", 1, 8, "1995-09-30", 1},
        {"the year after the maximum's month: held at the maximum", 0, 26, "2016-03-15", 2},
        {"a later day of the maximum's month: still the maximum", 2, 20, "2016-03-15", 2},
        {"an earlier month of the last year", 1, 0, "2016-01-15", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The user turns the wheel: through the wheel's own delegate.
        wheels.delegate()->pickerViewDidSelectRow(wheels, c.row, c.component);
        std::string dump;
        picker->describe(dump);
        EXPECT_EQ(dump, std::string(" date=") + c.date);
        EXPECT_EQ(changes.count, c.changes);
    }
    // A date set in code past the maximum is held too, and reports nothing.
    picker->setDate(localDate(2030, 1, 1));
    EXPECT_EQ(picker->date(), localDate(2016, 3, 15));
    EXPECT_EQ(changes.count, 3);
}

TEST_F(KitTest, ControlsChangeByTouchAndSayItWithValueChanged)
{
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();

    auto pages = make<UIPageControl>(Rect(0, 20, 375, 30));
    pages->setNumberOfPages(3);
    auto segments = make<UISegmentedControl>(std::vector<std::string>{"首页", "关注"});
    segments->setFrame(Rect(100, 80, 160, 29));
    segments->setSelectedSegmentIndex(0);
    auto toggle = make<UISwitch>(Rect(20, 140, 0, 0));
    auto slider = make<UISlider>(Rect(20, 200, 228, 31));
    for (UIView* v : std::initializer_list<UIView*>{pages.get(), segments.get(), toggle.get(), slider.get()})
        window->addSubview(v->shared_from_this());
    Changes pageChanges, segmentChanges, switchChanges, sliderChanges;
    pageChanges.watch(*pages);
    segmentChanges.watch(*segments);
    switchChanges.watch(*toggle);
    sliderChanges.watch(*slider);

    // Page dots: the right half goes forward, the left half back, within the pages.
    for (double x : {300.0, 300.0, 300.0, 50.0})
        UIEvents::tap(*window, Point{x, 35});
    EXPECT_EQ(pages->currentPage(), 1);
    EXPECT_EQ(pageChanges.count, 3) << "a tap past the last page changes nothing";

    // Segments: a tap on the other one selects it; on the selected one, nothing.
    UIEvents::tap(*window, Point{220, 94});
    UIEvents::tap(*window, Point{220, 94});
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_EQ(segmentChanges.count, 1);
    segments->setSelectedSegmentIndex(0);
    EXPECT_EQ(segmentChanges.count, 1) << "set in code";

    // The switch keeps its size and flips on each tap.
    EXPECT_EQ(toggle->frame(), Rect(20, 140, 51, 31));
    UIEvents::tapView(*toggle);
    EXPECT_TRUE(toggle->isOn());
    UIEvents::tapView(*toggle);
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(switchChanges.count, 2);

    // The slider's thumb follows a drag that starts on it; the track is 200
    // points between the thumb's centres at 0 and 1.
    slider->setValue(0.25);
    const Rect thumb = slider->thumbRect();
    EXPECT_EQ(thumb.midX(), 14 + 50);
    UIEvents::pan(*window, Point{20 + thumb.midX(), 215}, Point{20 + thumb.midX() + 100, 215}, 4);
    EXPECT_DOUBLE_EQ(slider->value(), 0.75);
    EXPECT_EQ(sliderChanges.count, 4) << "continuous: a change per move";
    // A drag beside the thumb, or past the end, cannot take it further than 1.
    UIEvents::pan(*window, Point{20 + 20, 215}, Point{20 + 150, 215});
    EXPECT_DOUBLE_EQ(slider->value(), 0.75);
    slider->setContinuous(false);
    const double at = 20 + slider->thumbRect().midX();
    UIEvents::pan(*window, Point{at, 215}, Point{at + 300, 215});
    EXPECT_DOUBLE_EQ(slider->value(), 1);
    EXPECT_EQ(sliderChanges.count, 5) << "not continuous: one change when the drag ends";

    ASSERT_TRUE(renderPng(*window, kit_test::snapshotPath("controls.png")));
}

TEST_F(KitTest, TextViewAsksBeforeEachChangeAndTellsAfter)
{
    struct Limit : UITextViewDelegate {
        std::vector<std::string> changed;
        bool shouldChangeText(UITextView& v, size_t, size_t length, const std::string& text) override
        {
            return v.text().size() - length + text.size() <= 12; // 12 bytes: four CJK characters
        }
        void textViewDidChange(UITextView& v) override { changed.push_back(v.text()); }
    } limit;
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto text = make<UITextView>(Rect(10, 100, 120, 80));
    text->setDelegate(&limit);
    window->addSubview(text);
    UIEvents::tapView(*text);
    ASSERT_TRUE(text->isFirstResponder());
    for (const char* typed : {"直播", "间", "好看吗", "啊"})
        UIEvents::typeText(typed);
    UIEvents::pressReturn();
    UIEvents::deleteBackward();
    EXPECT_EQ(text->text(), "直播间") << "the line break did not fit; the last character went";
    EXPECT_EQ(limit.changed, (std::vector<std::string>{"直播", "直播间", "直播间啊", "直播间"}));
    text->resignFirstResponder();
}

namespace {

// A square picture of one colour with a white disc of a quarter of its side
// in the middle, as the demo world's avatars are.
UIImagePtr avatarPicture(int side)
{
    platform::Image bitmap(side, side);
    bitmap.fill(platform::Color{1, 0, 0, 1});
    const double c = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (std::hypot(x + 0.5 - c, y + 0.5 - c) <= side / 4.0)
                bitmap.setPixel(x, y, platform::Image::Pixel{255, 255, 255, 255});
    return UIImage::withBitmap(std::move(bitmap), "avatar");
}

} // namespace

TEST_F(KitTest, AButtonsPictureShrinksToItsRoomKeepingItsShapeAndNeverGrows)
{
    struct Case {
        const char* why;
        Size button, picture;
        EdgeInsets insets;
        Rect expected;
    };
    const Case cases[] = {
        {"a large square picture fills a small square button", {38, 38}, {200, 200}, {}, Rect(0, 0, 38, 38)},
        {"a wide picture keeps its shape, centred", {40, 40}, {100, 50}, {}, Rect(0, 10, 40, 20)},
        {"a small picture keeps its size", {40, 40}, {20, 10}, {}, Rect(10, 15, 20, 10)},
        {"the image insets take room first", {40, 40}, {100, 100}, EdgeInsets{5, 5, 5, 5}, Rect(5, 5, 30, 30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto button = make<UIButton>(Rect(0, 0, c.button.width, c.button.height));
        button->setImageEdgeInsets(c.insets);
        button->setImage(UIImage::withBitmap(platform::Image(int(c.picture.width), int(c.picture.height))),
                         ControlStateNormal);
        button->layoutIfNeeded();
        EXPECT_EQ(button->imageView().frame(), c.expected);
    }

    // An avatar in a round button shows its colour at the rim, not only the
    // white middle of the picture.
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    auto round = make<UIButton>(Rect(20, 40, 38, 38));
    round->setCornerRadius(19);
    round->setClipsToBounds(true);
    round->setImage(avatarPicture(200), ControlStateNormal);
    window->addSubview(round);
    const platform::Image seen = renderImage(*window);
    const auto rim = seen.pixel(20 + 6, 40 + 19);
    EXPECT_GT(rim.r, 200);
    EXPECT_LT(rim.g, 60) << "the rim is the picture's red";
}
