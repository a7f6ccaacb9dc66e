/*
 * Makes the wheel before the popup base gets it through setWheel; the confirm block is kept until
 * the user confirms.
 */
#include "app_kit/pickers/PikerView.h"

PikerView::PikerView(ConfirmBlock confirm, CancelBlock cancel)
    : PikerBar(std::move(cancel)), m_pikerView(ui::make<ui::UIPickerView>()), m_confirmBlock(std::move(confirm))
{
    setWheel(m_pikerView);
}

std::shared_ptr<PikerView> PikerView::initPikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel)
{
    return ui::make<PikerView>(std::move(confirm), std::move(cancel));
}
