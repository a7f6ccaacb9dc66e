/*
 * Edits a date through the three wheels of a picker view, for which it is both data source and
 * delegate. m_date holds the value, and the wheels' rows are worked out from it in local time. A
 * turned wheel arrives in pickerViewDidSelectRow, which builds the new date, clamps it and has
 * showDate bring the wheels back in step.
 */
#include "platform/ui/UIDatePicker.h"

#include <cstdio>
#include <ctime>

namespace ui {

namespace {

struct Day {
    int year, month, day; // month 1..12
};

std::tm localParts(UIDatePicker::Date d)
{
    std::time_t t = std::chrono::system_clock::to_time_t(d);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

Day dayOf(UIDatePicker::Date d)
{
    std::tm parts = localParts(d);
    return Day{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

int daysInMonth(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when 400 divides them: February has 28 days in 1900 and 29 in
    // 2000.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The same time of day on another day.
UIDatePicker::Date onDay(UIDatePicker::Date d, Day day)
{
    std::tm parts = localParts(d);
    parts.tm_year = day.year - 1900;
    parts.tm_mon = day.month - 1;
    // Cut to the month's length, or mktime would roll over: 31 January moved to February 2023
    // becomes the 28th, not 3 March.
    parts.tm_mday = std::min(day.day, daysInMonth(day.year, day.month));
    // Makes mktime work out daylight saving for the new day instead of keeping the old day's flag.
    parts.tm_isdst = -1;
    // std::tm holds whole seconds. Without the fraction, choosing the row already shown would
    // change the date and send an event.
    const auto sub = d.time_since_epoch() % std::chrono::seconds(1);
    return std::chrono::system_clock::from_time_t(std::mktime(&parts)) + sub;
}

} // namespace

UIDatePicker::UIDatePicker() : UIControl(Rect(0, 0, mainScreenBounds().width(), UIPickerView::kDefaultHeight))
{
    setUp();
}

UIDatePicker::UIDatePicker(Rect frame) : UIControl(frame) { setUp(); }

void UIDatePicker::setUp()
{
    // The date comes before the wheels, because the number of day rows is read from it.
    m_date = std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now());
    m_wheels = make<UIPickerView>(bounds());
    m_wheels->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    m_wheels->setDelegate(this);
    m_wheels->setDataSource(this);
    addSubview(m_wheels);
    showDate();
}

int UIDatePicker::firstYear() const { return m_minimum ? dayOf(*m_minimum).year : kFirstYear; }
// The max leaves at least one year row even when the maximum date lies before the minimum.
int UIDatePicker::lastYear() const { return std::max(firstYear(), m_maximum ? dayOf(*m_maximum).year : kLastYear); }

UIDatePicker::Date UIDatePicker::clamp(Date d) const
{
    // The minimum is applied last, so it wins if the two limits cross.
    if (m_maximum && d > *m_maximum)
        d = *m_maximum;
    if (m_minimum && d < *m_minimum)
        d = *m_minimum;
    return d;
}

void UIDatePicker::setDate(Date date, bool)
{
    m_date = clamp(date);
    showDate();
}

void UIDatePicker::setMinimumDate(std::optional<Date> date)
{
    m_minimum = date;
    // Year rows count from the minimum's year, so they are reloaded before setDate selects one. A
    // date moved by the new limit sends no event.
    m_wheels->reloadAllComponents();
    setDate(m_date);
}

void UIDatePicker::setMaximumDate(std::optional<Date> date)
{
    m_maximum = date;
    m_wheels->reloadAllComponents();
    setDate(m_date);
}

void UIDatePicker::showDate()
{
    const Day d = dayOf(m_date);
    // The day wheel's length follows the month, so it is reloaded before a day is selected. With
    // 1900 as first year, 15 March 2024 selects rows 124, 2 and 14.
    m_wheels->reloadComponent(2);
    m_wheels->selectRow(d.year - firstYear(), 0, false);
    m_wheels->selectRow(d.month - 1, 1, false);
    m_wheels->selectRow(d.day - 1, 2, false);
}

int UIDatePicker::pickerViewNumberOfRowsInComponent(UIPickerView&, int component)
{
    switch (component) {
    case 0: return lastYear() - firstYear() + 1;
    case 1: return 12;
    default: {
        const Day d = dayOf(m_date);
        return daysInMonth(d.year, d.month);
    }
    }
}

std::string UIDatePicker::pickerViewTitleForRow(UIPickerView&, int row, int component)
{
    switch (component) {
    case 0: return std::to_string(firstYear() + row) + "年";
    case 1: return std::to_string(row + 1) + "月";
    default: return std::to_string(row + 1) + "日";
    }
}

void UIDatePicker::pickerViewDidSelectRow(UIPickerView&, int row, int component)
{
    Day d = dayOf(m_date);
    if (component == 0)
        d.year = firstYear() + row;
    else if (component == 1)
        d.month = row + 1;
    else
        d.day = row + 1;
    // Compared after clamping, so a turn that the limits undo sends no event.
    const Date before = m_date;
    m_date = clamp(onDay(m_date, d));
    showDate();
    if (m_date != before)
        sendActionsForControlEvents(ControlEventValueChanged);
}

void UIDatePicker::layoutSubviews() { m_wheels->setFrame(bounds()); }

void UIDatePicker::describe(std::string& out) const
{
    const Day d = dayOf(m_date);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
    out += " date=";
    out += text;
}

} // namespace ui
