/*
 * Builds one column of month rows and hands the chosen row to the confirm block.
 */
#include "app_kit/pickers/CyclePikerView.h"

CyclePikerView::CyclePikerView(int months, ConfirmBlock confirm, CancelBlock cancel)
    : PikerBar(std::move(cancel)), m_confirmBlock(std::move(confirm))
{
    m_columns = {numberedRows(1, months, [](int n) { return std::to_string(n) + "个月"; })};
    m_pikerView = makeRowWheel();
}

std::shared_ptr<CyclePikerView> CyclePikerView::initCyclePikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel)
{
    return ui::make<CyclePikerView>(std::move(confirm), std::move(cancel));
}

void CyclePikerView::zovuWithCycleOneInfo(const PikerInfoPtr& info)
{
    zovu();
    // IDs start at 1 and rows at 0, so an info with ID "3" selects row 2.
    m_pikerView->selectRow(info ? rowWithID(m_columns[0], info->ID) : 0, 0, false);
}

void CyclePikerView::confirmed()
{
    // Stored before the block runs, so oneInfo() already answers the new choice inside it.
    m_oneInfo = selectedInfo(*m_pikerView, 0);
    m_confirmBlock(*m_pikerView, m_oneInfo);
}
