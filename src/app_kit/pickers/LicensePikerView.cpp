/*
 * Builds a province column and a letter column, preselects a row in both when shown, and hands
 * both choices to the confirm block.
 */
#include "app_kit/pickers/LicensePikerView.h"

namespace {

const char* const kProvinces[] = {"京", "津", "沪", "渝", "蒙", "新", "藏", "宁", "桂", "港", "澳",
                                  "黑", "吉", "辽", "晋", "冀", "青", "鲁", "豫", "苏", "皖", "浙",
                                  "闽", "赣", "湘", "鄂", "粤", "琼", "甘", "陕", "贵", "云", "川"};

// The ID is the row's position as text, from "0" for "京" to "32" for "川".
PikerInfoPtr row(size_t index, std::string content)
{
    auto info = std::make_shared<PikerInfo>();
    info->ID = std::to_string(index);
    info->content = std::move(content);
    return info;
}

} // namespace

LicensePikerView::LicensePikerView(ConfirmBlock confirm, CancelBlock cancel)
    : PikerBar(std::move(cancel)), m_confirmBlock(std::move(confirm))
{
    std::vector<PikerInfoPtr> provinces, letters;
    // The size is read before the row is pushed, so it equals the new row's index.
    for (const char* p : kProvinces)
        provinces.push_back(row(provinces.size(), p));
    for (char c = 'A'; c <= 'Z'; ++c)
        letters.push_back(row(letters.size(), std::string(1, c)));
    m_columns = {std::move(provinces), std::move(letters)};
    m_pikerView = makeRowWheel();
}

std::shared_ptr<LicensePikerView> LicensePikerView::initLicensePikerViewConfirm(ConfirmBlock confirm,
                                                                                CancelBlock cancel)
{
    return ui::make<LicensePikerView>(std::move(confirm), std::move(cancel));
}

void LicensePikerView::zovuWithLicenseOneInfo(const PikerInfoPtr& province, const PikerInfoPtr& city)
{
    zovu();
    // One missing info resets both columns: a province given without a letter is ignored, and the
    // wheel goes to "闽" (row 22) and "A" (row 0).
    const bool defaults = !province || !city;
    m_pikerView->selectRow(rowWithContent(m_columns[0], defaults ? "闽" : province->content), 0, false);
    m_pikerView->selectRow(rowWithContent(m_columns[1], defaults ? "A" : city->content), 1, false);
}

void LicensePikerView::confirmed()
{
    // Both choices are stored before the block runs, so the accessors agree with its arguments.
    m_provinceInfo = selectedInfo(*m_pikerView, 0);
    m_cityInfo = selectedInfo(*m_pikerView, 1);
    m_confirmBlock(*m_pikerView, m_provinceInfo, m_cityInfo);
}
