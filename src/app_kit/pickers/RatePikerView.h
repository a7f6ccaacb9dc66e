// A picker popup of two digits, the first labelled "分" ("2分" "5" unless
// told otherwise); confirming hands on the wheel and the two selected rows.
// Main thread only.
#pragma once

#include "app_kit/pickers/PikerBar.h"

class RatePikerView : public PikerBar {
public:
    using ConfirmBlock = std::function<void(ui::UIPickerView&, PikerInfoPtr one, PikerInfoPtr two)>;

    RatePikerView(ConfirmBlock confirm, CancelBlock cancel);
    std::string className() const override { return "RatePikerView"; }
    static std::shared_ptr<RatePikerView> initRatePikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel);

    // Each column on the row whose ID equals its info's, else row 0; with
    // neither info, on "2" and "5".
    void zovuWithRateOneInfo(const PikerInfoPtr& one, const PikerInfoPtr& two);

    ui::UIPickerView& pikerView() { return *m_pikerView; }
    const PikerInfoPtr& rateOneInfo() const { return m_rateOneInfo; }
    const PikerInfoPtr& rateTwoInfo() const { return m_rateTwoInfo; }

private:
    bool hasConfirmBlock() const override { return bool(m_confirmBlock); }
    void confirmed() override;

    std::shared_ptr<ui::UIPickerView> m_pikerView;
    PikerInfoPtr m_rateTwoInfo;
    PikerInfoPtr m_rateOneInfo;
    ConfirmBlock m_confirmBlock;
};
