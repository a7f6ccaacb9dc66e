/*
 * Lays out the bar and its two buttons, and answers the wheel's questions from m_columns. A
 * derived popup fills m_columns and then calls makeRowWheel, or passes a wheel of its own to
 * setWheel. A tap on confirm starts the dismissal, asks hasConfirmBlock and then calls confirmed,
 * where the popup reads its choice with selectedInfo.
 */
#include "app_kit/pickers/PikerBar.h"

#include <algorithm>

PikerBar::PikerBar(CancelBlock cancel)
    : BSAlertView(ui::Rect(0, 0, ui::mainScreenBounds().width(), kHeight)), m_cancelBlock(std::move(cancel))
{
    setBackgroundColor(ui::whiteColor());
    const double width = bounds().width();
    // Both buttons differ just in title, left edge and the member function called on a tap.
    auto button = [this](const char* title, double x, void (PikerBar::*action)(ui::UIControl&)) {
        auto b = ui::make<ui::UIButton>(ui::Rect(x, 0, kButtonWidth, kButtonBarHeight));
        b->titleLabel().setFont(platform::Font::systemFont(16));
        b->setTitle(title, ui::ControlStateNormal);
        b->setTitleColor(ui::rgb(216, 61, 255), ui::ControlStateNormal);
        b->addTarget(this, [this, action](ui::UIControl& sender) { (this->*action)(sender); },
                     ui::ControlEventTouchUpInside);
        addSubview(b);
        return b;
    };
    m_cancelButton = button("取消", 0, &PikerBar::cancelButtonAction);
    m_confirmButton = button("确定", width - kButtonWidth, &PikerBar::calculateButtonAction);
}

void PikerBar::setWheel(const std::shared_ptr<ui::UIView>& wheel)
{
    // The wheel gets what the buttons leave: 260 - 44 = 216 points of height.
    wheel->setFrame(ui::Rect(0, kButtonBarHeight, bounds().width(), kHeight - kButtonBarHeight));
    addSubview(wheel);
}

std::shared_ptr<ui::UIPickerView> PikerBar::makeRowWheel()
{
    auto wheel = ui::make<ui::UIPickerView>();
    setWheel(wheel);
    // The bar answers for the wheel from m_columns, so the columns are filled before this is
    // called.
    wheel->setDelegate(this);
    wheel->setDataSource(this);
    return wheel;
}

ui::Point PikerBar::centerWithAnimation(int kind)
{
    if (kind != kStand)
        return BSAlertView::centerWithAnimation(kind);
    const ui::Rect screen = ui::mainScreenBounds();
    // This is a centre, so half the bar's height is taken off: on a screen 667 points high, 667 -
    // 130 = 537 puts the lower edge at 667.
    return {screen.width() / 2, screen.height() - bounds().height() / 2};
}

void PikerBar::cancelButtonAction(ui::UIControl&)
{
    dismissWithAnimation(kBottom);
    if (m_cancelBlock)
        m_cancelBlock();
}

void PikerBar::calculateButtonAction(ui::UIControl&)
{
    dismissWithAnimation(kBottom);
    // This check lets confirmed call its block without testing it; calling an empty std::function
    // would throw.
    if (hasConfirmBlock())
        confirmed();
}

int PikerBar::pickerViewNumberOfRowsInComponent(ui::UIPickerView&, int component)
{
    // An unknown column has no rows, and the title below is empty for an unknown column or row.
    return component >= 0 && size_t(component) < m_columns.size() ? int(m_columns[component].size()) : 0;
}

std::string PikerBar::pickerViewTitleForRow(ui::UIPickerView&, int row, int component)
{
    if (component < 0 || size_t(component) >= m_columns.size())
        return {};
    const auto& rows = m_columns[component];
    return row >= 0 && size_t(row) < rows.size() ? rows[row]->content : std::string();
}

namespace {

// Null rows are skipped. A miss and an empty column both give 0, so the caller cannot tell them
// from a match on the first row.
int firstRow(const std::vector<PikerInfoPtr>& rows, const std::function<bool(const PikerInfo&)>& match)
{
    auto it = std::find_if(rows.begin(), rows.end(), [&](const PikerInfoPtr& r) { return r && match(*r); });
    return it == rows.end() ? 0 : int(it - rows.begin());
}

} // namespace

int PikerBar::rowWithID(const std::vector<PikerInfoPtr>& rows, const std::string& id)
{
    return firstRow(rows, [&](const PikerInfo& r) { return r.ID == id; });
}

int PikerBar::rowWithContent(const std::vector<PikerInfoPtr>& rows, const std::string& content)
{
    return firstRow(rows, [&](const PikerInfo& r) { return r.content == content; });
}

PikerInfoPtr PikerBar::selectedInfo(ui::UIPickerView& wheel, int column) const
{
    if (column < 0 || size_t(column) >= m_columns.size())
        return nullptr;
    const int row = wheel.selectedRowInComponent(column);
    const auto& rows = m_columns[column];
    // Hands out the column's own row object, not a copy.
    return row >= 0 && size_t(row) < rows.size() ? rows[row] : nullptr;
}

std::vector<PikerInfoPtr> PikerBar::numberedRows(int first, int last, const std::function<std::string(int)>& content)
{
    std::vector<PikerInfoPtr> rows;
    // Both ends are included, so 1 to 12 gives 12 rows with ID "1" at row 0; a last below first
    // gives none.
    for (int n = first; n <= last; ++n) {
        auto info = std::make_shared<PikerInfo>();
        info->ID = std::to_string(n);
        info->content = content(n);
        info->number = n;
        rows.push_back(std::move(info));
    }
    return rows;
}
