/*
 * Puts a date wheel into the shared bar in place of a row wheel, so the columns stay empty.
 */
#include "app_kit/pickers/DatePikerView.h"

DatePikerView::DatePikerView(std::optional<Date> date, ConfirmBlock confirm, CancelBlock cancel)
    : PikerBar(std::move(cancel)), m_datePickerView(ui::make<ui::UIDatePicker>()), m_confirmBlock(std::move(confirm))
{
    // Gives the wheel its frame under the buttons and adds it to the bar.
    setWheel(m_datePickerView);
    m_datePickerView->setDate(date.value_or(std::chrono::system_clock::now()));
}

std::shared_ptr<DatePikerView> DatePikerView::initWithDate(std::optional<Date> date, ConfirmBlock confirm,
                                                           CancelBlock cancel)
{
    return ui::make<DatePikerView>(date, std::move(confirm), std::move(cancel));
}
