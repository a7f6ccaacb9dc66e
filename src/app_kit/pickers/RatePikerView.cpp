/*
 * Fills two digit columns, builds the wheel from the base class's helper and moves between rows
 * and infos by ID. Showing turns each info into a row to select, and confirming reads the selected
 * rows back.
 */
#include "app_kit/pickers/RatePikerView.h"

RatePikerView::RatePikerView(ConfirmBlock confirm, CancelBlock cancel)
    : PikerBar(std::move(cancel)), m_confirmBlock(std::move(confirm))
{
    m_columns = {numberedRows(0, 9, [](int n) { return std::to_string(n) + "分"; }),
                 numberedRows(0, 9, [](int n) { return std::to_string(n); })};
    m_pikerView = makeRowWheel();
}

std::shared_ptr<RatePikerView> RatePikerView::initRatePikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel)
{
    return ui::make<RatePikerView>(std::move(confirm), std::move(cancel));
}

void RatePikerView::zovuWithRateOneInfo(const PikerInfoPtr& one, const PikerInfoPtr& two)
{
    zovu();
    const bool neither = !one && !two;
    // The defaults hold only when both infos are null. With just one given, the other column goes
    // to row 0 and not to its default.
    const std::string oneID = neither ? "2" : one ? one->ID : std::string();
    const std::string twoID = neither ? "5" : two ? two->ID : std::string();
    m_pikerView->selectRow(rowWithID(m_columns[0], oneID), 0, false);
    m_pikerView->selectRow(rowWithID(m_columns[1], twoID), 1, false);
}

void RatePikerView::confirmed()
{
    // Stored before the block runs, so both getters already return the new rows inside it.
    m_rateOneInfo = selectedInfo(*m_pikerView, 0);
    m_rateTwoInfo = selectedInfo(*m_pikerView, 1);
    m_confirmBlock(*m_pikerView, m_rateOneInfo, m_rateTwoInfo);
}
