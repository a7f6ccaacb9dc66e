// A picker popup with a bare wheel whose rows the creator supplies (it sets
// the wheel's data source and delegate, then calls zovu); confirming hands
// on the wheel. Main thread only.
#pragma once

#include "app_kit/pickers/PikerBar.h"

class PikerView : public PikerBar {
public:
    using ConfirmBlock = std::function<void(ui::UIPickerView&)>;

    PikerView(ConfirmBlock confirm, CancelBlock cancel);
    std::string className() const override { return "PikerView"; }
    static std::shared_ptr<PikerView> initPikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel);

    ui::UIPickerView& pikerView() { return *m_pikerView; }

private:
    bool hasConfirmBlock() const override { return bool(m_confirmBlock); }
    void confirmed() override { m_confirmBlock(*m_pikerView); }

    std::shared_ptr<ui::UIPickerView> m_pikerView;
    ConfirmBlock m_confirmBlock;
};
