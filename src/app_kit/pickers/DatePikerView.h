// A picker popup with a date wheel, set to the given date or to now;
// confirming hands on the wheel's date. Main thread only.
#pragma once

#include "app_kit/pickers/PikerBar.h"
#include "platform/ui/UIDatePicker.h"

#include <optional>

class DatePikerView : public PikerBar {
public:
    using Date = ui::UIDatePicker::Date;
    using ConfirmBlock = std::function<void(Date)>;

    DatePikerView(std::optional<Date> date, ConfirmBlock confirm, CancelBlock cancel);
    std::string className() const override { return "DatePikerView"; }
    static std::shared_ptr<DatePikerView> initWithDate(std::optional<Date> date, ConfirmBlock confirm,
                                                       CancelBlock cancel);

    ui::UIDatePicker& datePickerView() { return *m_datePickerView; }

private:
    bool hasConfirmBlock() const override { return bool(m_confirmBlock); }
    void confirmed() override { m_confirmBlock(m_datePickerView->date()); }

    std::shared_ptr<ui::UIDatePicker> m_datePickerView;
    ConfirmBlock m_confirmBlock;
};
