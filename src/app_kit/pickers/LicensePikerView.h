// A picker popup of the start of a vehicle licence plate: one of the 33
// province abbreviations and a letter ("闽" "A" unless told otherwise);
// confirming hands on the wheel and the two selected rows. Main thread only.
#pragma once

#include "app_kit/pickers/PikerBar.h"

class LicensePikerView : public PikerBar {
public:
    using ConfirmBlock = std::function<void(ui::UIPickerView&, PikerInfoPtr province, PikerInfoPtr city)>;

    LicensePikerView(ConfirmBlock confirm, CancelBlock cancel);
    std::string className() const override { return "LicensePikerView"; }
    static std::shared_ptr<LicensePikerView> initLicensePikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel);

    // Each column on the row whose text equals its info's, else row 0; when
    // either info is missing, on "闽" and "A".
    void zovuWithLicenseOneInfo(const PikerInfoPtr& province, const PikerInfoPtr& city);

    ui::UIPickerView& pikerView() { return *m_pikerView; }
    const PikerInfoPtr& provinceInfo() const { return m_provinceInfo; }
    const PikerInfoPtr& cityInfo() const { return m_cityInfo; }

private:
    bool hasConfirmBlock() const override { return bool(m_confirmBlock); }
    void confirmed() override;

    std::shared_ptr<ui::UIPickerView> m_pikerView;
    PikerInfoPtr m_provinceInfo;
    PikerInfoPtr m_cityInfo;
    ConfirmBlock m_confirmBlock;
};
