// A date wheel: year, month and day columns of a picker view in the local
// time zone. The date stays within the minimum and maximum dates (a wheel
// turned past them springs back) and a change made by the user sends the
// value-changed actions. Only the date mode is drawn. Main thread only.
#pragma once

#include "platform/ui/UIControl.h"
#include "platform/ui/UIPickerView.h"

#include <chrono>
#include <optional>

namespace ui {

enum class UIDatePickerMode { Date = 1 };

class UIDatePicker : public UIControl, private UIPickerViewDataSource, private UIPickerViewDelegate {
public:
    using Date = std::chrono::system_clock::time_point;
    // The years the wheel offers when no minimum or maximum date says.
    static constexpr int kFirstYear = 1900;
    static constexpr int kLastYear = 2100;

    UIDatePicker();
    explicit UIDatePicker(Rect frame);
    std::string className() const override { return "UIDatePicker"; }

    UIDatePickerMode datePickerMode() const { return m_mode; }
    void setDatePickerMode(UIDatePickerMode mode) { m_mode = mode; }
    Date date() const { return m_date; }
    void setDate(Date date, bool animated = false);
    const std::optional<Date>& minimumDate() const { return m_minimum; }
    void setMinimumDate(std::optional<Date> date);
    const std::optional<Date>& maximumDate() const { return m_maximum; }
    void setMaximumDate(std::optional<Date> date);

    UIPickerView& pickerView() { return *m_wheels; }
    void layoutSubviews() override;
    void describe(std::string& out) const override;

private:
    void setUp();
    int firstYear() const;
    int lastYear() const;
    Date clamp(Date d) const;
    void showDate();

    int numberOfComponentsInPickerView(UIPickerView&) override { return 3; }
    int pickerViewNumberOfRowsInComponent(UIPickerView&, int component) override;
    std::string pickerViewTitleForRow(UIPickerView&, int row, int component) override;
    void pickerViewDidSelectRow(UIPickerView&, int row, int component) override;

    UIDatePickerMode m_mode = UIDatePickerMode::Date;
    Date m_date;
    std::optional<Date> m_minimum;
    std::optional<Date> m_maximum;
    std::shared_ptr<UIPickerView> m_wheels;
};

} // namespace ui
