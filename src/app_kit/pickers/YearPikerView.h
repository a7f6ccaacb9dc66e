// A picker popup of a year from 1996 to 2015 and a month, or "不确定" for an
// undetermined one; confirming hands on the wheel and the two selected
// values ("2015", "00"). Main thread only.
#pragma once

#include "app_kit/pickers/PikerBar.h"

#include <optional>

class YearPikerView : public PikerBar {
public:
    using ConfirmBlock = std::function<void(ui::UIPickerView&, const std::string& year, const std::string& month)>;

    YearPikerView(ConfirmBlock confirm, CancelBlock cancel);
    std::string className() const override { return "YearPikerView"; }
    static std::shared_ptr<YearPikerView> initYearPikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel);

    // Shows the popup on the rows whose values equal the texts, else on row
    // 0; no year counts as "2015".
    void zovuWithYearInfo(const std::optional<std::string>& year, const std::optional<std::string>& month);

    ui::UIPickerView& pikerView() { return *m_pikerView; }
    const PikerInfoPtr& yearInfo() const { return m_yearInfo; }
    const PikerInfoPtr& monthInfo() const { return m_monthInfo; }

private:
    bool hasConfirmBlock() const override { return bool(m_confirmBlock); }
    void confirmed() override;

    std::shared_ptr<ui::UIPickerView> m_pikerView;
    PikerInfoPtr m_yearInfo;
    PikerInfoPtr m_monthInfo;
    ConfirmBlock m_confirmBlock;
};
