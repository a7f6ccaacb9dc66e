/*
 * Drives the picker popups that slide up from the bottom edge: opens them with or without
 * preselected values, reads the rows their wheels rest on, and taps confirm or cancel. Confirming
 * hands the wheel's values to the callback, cancelling calls only the other one, and both dismiss
 * the popup. Time moves only through advance(), and 300 is enough for a popup to slide fully in or
 * out, so the tests step that far before they tap or measure.
 */
#include "../widgets/WidgetFixture.h"

#include "app_kit/pickers/CyclePikerView.h"
#include "app_kit/pickers/DatePikerView.h"
#include "app_kit/pickers/LicensePikerView.h"
#include "app_kit/pickers/MortgagePikerView.h"
#include "app_kit/pickers/PikerView.h"
#include "app_kit/pickers/RatePikerView.h"
#include "app_kit/pickers/YearPikerView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIRender.h"

namespace {

using widget_test::WidgetTest;

class PickersTest : public WidgetTest {
protected:
    // Reads the title of the row a column rests on, so a test compares what the user sees and not
    // a row number.
    static std::string selected(ui::UIPickerView& wheel, int column)
    {
        return wheel.titleForRow(wheel.selectedRowInComponent(column), column);
    }
    // Content may stay empty: the wheels below find "7" and "13" by ID alone.
    static PikerInfoPtr info(std::string id, std::string content = {})
    {
        auto i = std::make_shared<PikerInfo>();
        i->ID = std::move(id);
        i->content = std::move(content);
        return i;
    }
};

TEST_F(PickersTest, TheYearPickerStartsOnItsDefaultsAndConfirmsTheirValues)
{
    std::string year, month;
    int confirms = 0;
    auto popup = YearPikerView::initYearPikerViewConfirm(
        [&](ui::UIPickerView&, const std::string& y, const std::string& m) {
            ++confirms;
            year = y;
            month = m;
        },
        {});
    popup->zovuWithYearInfo(std::nullopt, std::nullopt);
    // Titles and confirmed values differ: "2015年" is handed over as "2015", and "不确定" as "00".
    EXPECT_EQ(selected(popup->pikerView(), 0), "2015年");
    EXPECT_EQ(selected(popup->pikerView(), 1), "不确定");
    advance(300);
    // For a person to look at: the bar docked at the bottom over the dim.
    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "ui-snapshots";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(ui::renderPng(*popup->alertWindow(), dir / "year-picker.png"));
    ui::UIEvents::tapView(popup->confirmButton());
    EXPECT_EQ(confirms, 1);
    EXPECT_EQ(year, "2015");
    EXPECT_EQ(month, "00");
    EXPECT_FALSE(popup->isZovu());
    EXPECT_EQ(popup->yearInfo()->value, "2015");

    // The same popup opens a second time, and the new month replaces the "不确定" left from the
    // first.
    popup->zovuWithYearInfo("1996", "12");
    EXPECT_EQ(popup->pikerView().selectedRowInComponent(0), 0);
    EXPECT_EQ(selected(popup->pikerView(), 1), "12月");
}

TEST_F(PickersTest, PreselectionsFollowEachMembersRules)
{
    auto rate = RatePikerView::initRatePikerViewConfirm({}, {});
    rate->zovuWithRateOneInfo(nullptr, info("7"));
    EXPECT_EQ(rate->pikerView().selectedRowInComponent(0), 0); // no default once one is given
    EXPECT_EQ(selected(rate->pikerView(), 1), "7");
    rate->dismissWithAnimation(BSAlertView::kStand);
    // With neither value given both columns take their defaults, whereas above a single given
    // value left the other column on row 0.
    rate->zovuWithRateOneInfo(nullptr, nullptr);
    EXPECT_EQ(selected(rate->pikerView(), 0), "2分");
    EXPECT_EQ(selected(rate->pikerView(), 1), "5");

    auto license = LicensePikerView::initLicensePikerViewConfirm({}, {});
    license->zovuWithLicenseOneInfo(info("0", "京"), nullptr); // one missing: both defaults
    EXPECT_EQ(selected(license->pikerView(), 0), "闽");
    EXPECT_EQ(selected(license->pikerView(), 1), "A");
    EXPECT_EQ(license->pikerView().numberOfRowsInComponent(0), 33);
    EXPECT_EQ(license->pikerView().numberOfRowsInComponent(1), 26);
    // Rows count from zero, so 25 is the last of 26 letters and 32 the last of 33 provinces.
    EXPECT_EQ(license->pikerView().titleForRow(25, 1), "Z");
    EXPECT_EQ(license->pikerView().titleForRow(32, 0), "川");

    auto cycle = CyclePikerView::initCyclePikerViewConfirm({}, {});
    auto mortgage = MortgagePikerView::initCyclePikerViewConfirm({}, {});
    // The same ID goes to both wheels: the cycle wheel has 12 rows and stays on row 0, while the
    // mortgage wheel has 36 and finds 13.
    cycle->zovuWithCycleOneInfo(info("13"));
    mortgage->zovuWithCycleOneInfo(info("13"));
    EXPECT_EQ(cycle->pikerView().selectedRowInComponent(0), 0);
    EXPECT_EQ(selected(mortgage->pikerView(), 0), "13个月");
    EXPECT_EQ(cycle->pikerView().numberOfRowsInComponent(0), 12);
    EXPECT_EQ(mortgage->pikerView().numberOfRowsInComponent(0), 36);
}

TEST_F(PickersTest, EveryPopupIs260HighRestsOnTheBottomEdgeWithColumns100Wide)
{
    // Held as their common base, so one loop puts the same demands on all seven kinds.
    std::vector<std::shared_ptr<PikerBar>> popups = {
        PikerView::initPikerViewConfirm({}, {}), DatePikerView::initWithDate(std::nullopt, {}, {}),
        CyclePikerView::initCyclePikerViewConfirm({}, {}), MortgagePikerView::initCyclePikerViewConfirm({}, {}),
        YearPikerView::initYearPikerViewConfirm({}, {}), RatePikerView::initRatePikerViewConfirm({}, {}),
        LicensePikerView::initLicensePikerViewConfirm({}, {})};
    for (auto& popup : popups) {
        SCOPED_TRACE(popup->className());
        popup->zovu();
        advance(300);
        // On the 375 by 667 screen the top edge lies at 667 - 260 = 407.
        EXPECT_EQ(popup->frame(), ui::Rect(0, 667 - 260, 375, 260));
        ui::UIPickerView wheel;
        EXPECT_EQ(popup->pickerViewWidthForComponent(wheel, 0), 100);
        EXPECT_EQ(popup->cancelButton().currentTitle(), "取消");
        EXPECT_EQ(popup->confirmButton().currentTitle(), "确定");
        popup->dismissWithAnimation(BSAlertView::kStand);
    }
}

TEST_F(PickersTest, CancelDismissesAndNeverConfirms)
{
    int confirms = 0, cancels = 0;
    auto popup = CyclePikerView::initCyclePikerViewConfirm([&](ui::UIPickerView&, PikerInfoPtr) { ++confirms; },
                                                           [&] { ++cancels; });
    popup->zovuWithCycleOneInfo(info("3"));
    advance(300);
    ui::UIEvents::tapView(popup->cancelButton());
    // The callback has already run here, before the slide out has had any time.
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(confirms, 0);
    advance(150);
    EXPECT_GT(popup->presentationFrame().y(), 667 - 260); // sliding down
    advance(150);
    EXPECT_FALSE(popup->superview());

    // Without blocks both buttons still dismiss.
    auto bare = CyclePikerView::initCyclePikerViewConfirm({}, {});
    bare->zovuWithCycleOneInfo(nullptr);
    advance(300);
    ui::UIEvents::tapView(bare->confirmButton());
    EXPECT_FALSE(bare->isZovu());
    // Confirming without a preselection leaves the info empty, unlike the year popup, which holds
    // "2015" after confirming its default.
    EXPECT_FALSE(bare->oneInfo());
}

TEST_F(PickersTest, TheDatePickerConfirmsItsWheelsDate)
{
    using namespace std::chrono;
    // Noon is twelve hours from either midnight, so a small shift in the time of day would not
    // change the date compared below.
    const auto date = sys_days{year{2014} / 3 / 9} + hours{12};
    // Starts at the epoch, so a confirm that never calls back fails the last check.
    DatePikerView::Date chosen{};
    auto popup = DatePikerView::initWithDate(date, [&](DatePikerView::Date d) { chosen = d; }, {});
    popup->zovu();
    advance(300);
    ui::UIEvents::tapView(popup->confirmButton());
    EXPECT_EQ(floor<days>(chosen), sys_days{year{2014} / 3 / 9});
}

} // namespace
