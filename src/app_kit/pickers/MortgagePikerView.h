// The month picker popup of a mortgage: "1个月" to "36个月", otherwise as the
// cycle picker. Main thread only.
#pragma once

#include "app_kit/pickers/CyclePikerView.h"

class MortgagePikerView : public CyclePikerView {
public:
    MortgagePikerView(ConfirmBlock confirm, CancelBlock cancel) : CyclePikerView(36, std::move(confirm), std::move(cancel)) {}
    std::string className() const override { return "MortgagePikerView"; }
    static std::shared_ptr<MortgagePikerView> initCyclePikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel)
    {
        return ui::make<MortgagePikerView>(std::move(confirm), std::move(cancel));
    }
};
