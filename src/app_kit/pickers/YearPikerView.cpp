/*
 * Builds a year column and a month column once, in the constructor, and then works with rows by
 * their value texts. Showing looks up the row for each text and selects it without animation;
 * confirming passes back the values of the selected rows.
 */
#include "app_kit/pickers/YearPikerView.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kFirstYear = 1996;
constexpr int kLastYear = 2015;

// The ID is the row's position in its column, so 1996 has the ID "0" and 2015 the ID "19".
PikerInfoPtr row(size_t index, std::string content, std::string value)
{
    auto info = std::make_shared<PikerInfo>();
    info->ID = std::to_string(index);
    info->content = std::move(content);
    info->value = std::move(value);
    return info;
}

// A value that no row has gives 0, the first row.
int rowWithValue(const std::vector<PikerInfoPtr>& rows, const std::string& value)
{
    auto it = std::find_if(rows.begin(), rows.end(), [&](const PikerInfoPtr& r) { return r->value == value; });
    return it == rows.end() ? 0 : int(it - rows.begin());
}

} // namespace

YearPikerView::YearPikerView(ConfirmBlock confirm, CancelBlock cancel)
    : PikerBar(std::move(cancel)), m_confirmBlock(std::move(confirm))
{
    std::vector<PikerInfoPtr> years, months;
    for (int y = kFirstYear; y <= kLastYear; ++y)
        years.push_back(row(years.size(), std::to_string(y) + "年", std::to_string(y)));
    months.push_back(row(0, "不确定", "00"));
    for (int m = 1; m <= 12; ++m) {
        char value[8];
        // Two digits, so March has the value "03"; looking up "3" matches no row and ends on
        // "不确定".
        std::snprintf(value, sizeof value, "%02d", m);
        months.push_back(row(months.size(), std::to_string(m) + "月", value));
    }
    m_columns = {std::move(years), std::move(months)};
    m_pikerView = makeRowWheel();
}

std::shared_ptr<YearPikerView> YearPikerView::initYearPikerViewConfirm(ConfirmBlock confirm, CancelBlock cancel)
{
    return ui::make<YearPikerView>(std::move(confirm), std::move(cancel));
}

void YearPikerView::zovuWithYearInfo(const std::optional<std::string>& year, const std::optional<std::string>& month)
{
    zovu();
    // A missing year selects 2015, while an unlisted one such as "2020" falls to row 0, which is
    // 1996.
    m_pikerView->selectRow(rowWithValue(m_columns[0], year.value_or(std::to_string(kLastYear))), 0, false);
    m_pikerView->selectRow(month ? rowWithValue(m_columns[1], *month) : 0, 1, false);
}

void YearPikerView::confirmed()
{
    m_yearInfo = selectedInfo(*m_pikerView, 0);
    m_monthInfo = selectedInfo(*m_pikerView, 1);
    // A column without a selected info passes an empty string.
    m_confirmBlock(*m_pikerView, m_yearInfo ? m_yearInfo->value : std::string(),
                   m_monthInfo ? m_monthInfo->value : std::string());
}
