// A picker popup offering a number of months, "1个月" to "12个月"; confirming
// hands on the wheel and the selected row. Main thread only.
#pragma once

#include "app_kit/pickers/PikerBar.h"

class CyclePikerView : public PikerBar {
public:
    using ConfirmBlock = std::function<void(ui::UIPickerView&, PikerInfoPtr)>;

    CyclePikerView(ConfirmBlock confirm, CancelBlock cancel) : CyclePikerView(12, std::move(confirm), std::move(cancel)) {}
    std::string className() const override { return "CyclePikerView"; }
    static std::shared_ptr<CyclePikerView> initCyclePikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel);

    // Shows the popup on the row whose ID equals the info's, else on row 0.
    void zovuWithCycleOneInfo(const PikerInfoPtr& info);

    ui::UIPickerView& pikerView() { return *m_pikerView; }
    const PikerInfoPtr& oneInfo() const { return m_oneInfo; }

protected:
    CyclePikerView(int months, ConfirmBlock confirm, CancelBlock cancel);

private:
    bool hasConfirmBlock() const override { return bool(m_confirmBlock); }
    void confirmed() override;

    std::shared_ptr<ui::UIPickerView> m_pikerView;
    PikerInfoPtr m_oneInfo;
    ConfirmBlock m_confirmBlock;
};
