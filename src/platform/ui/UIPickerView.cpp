/*
 * Keeps a row count and a selected row for each component in two arrays of equal length, filled by
 * reloadAllComponents from the data source. Drawing and hit testing share the geometry from
 * columns() and rowHeight(). Taps and drags are turned into a row number and meet in userSelects,
 * which alone tells the delegate; selectRow changes the same state silently.
 */
#include "platform/ui/UIPickerView.h"

#include "platform/TextLayout.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

UIPickerView::UIPickerView() : UIView(Rect(0, 0, mainScreenBounds().width(), kDefaultHeight)) { setUp(); }

UIPickerView::UIPickerView(Rect frame) : UIView(frame) { setUp(); }

void UIPickerView::setUp()
{
    setClipsToBounds(true);
    m_pan = make<UIPanGestureRecognizer>([this](UIGestureRecognizer& g) { dragged(static_cast<UIPanGestureRecognizer&>(g)); });
    addGestureRecognizer(m_pan);
}

int UIPickerView::numberOfRowsInComponent(int component) const
{
    return component >= 0 && component < numberOfComponents() ? m_rows[size_t(component)] : 0;
}

void UIPickerView::reloadAllComponents()
{
    const int n = m_dataSource ? std::max(0, m_dataSource->numberOfComponentsInPickerView(*this)) : 0;
    // The counts are sized first because reloadComponent checks its index against them. The
    // selections are resized rather than reset, so surviving components keep theirs.
    m_rows.assign(size_t(n), 0);
    m_selected.resize(size_t(n), 0);
    for (int c = 0; c < n; ++c)
        reloadComponent(c);
    setNeedsDisplay();
}

void UIPickerView::reloadComponent(int component)
{
    if (component < 0 || component >= numberOfComponents() || !m_dataSource)
        return;
    const int rows = std::max(0, m_dataSource->pickerViewNumberOfRowsInComponent(*this, component));
    m_rows[size_t(component)] = rows;
    int& selected = m_selected[size_t(component)];
    // With row 9 selected and only 5 rows left, the selection becomes 4. An empty component stores
    // 0, which selectedRowInComponent reports as -1.
    selected = std::clamp(selected, 0, std::max(0, rows - 1));
    setNeedsDisplay();
}

int UIPickerView::selectedRowInComponent(int component) const
{
    if (numberOfRowsInComponent(component) == 0)
        return -1;
    return m_selected[size_t(component)];
}

void UIPickerView::selectRow(int row, int component, bool)
{
    const int rows = numberOfRowsInComponent(component);
    if (rows == 0)
        return;
    m_selected[size_t(component)] = std::clamp(row, 0, rows - 1);
    setNeedsDisplay();
}

std::string UIPickerView::titleForRow(int row, int component)
{
    return m_delegate ? m_delegate->pickerViewTitleForRow(*this, row, component) : std::string();
}

double UIPickerView::rowHeight(int component)
{
    const double h = m_delegate ? m_delegate->pickerViewRowHeightForComponent(*this, component) : 32;
    // Callers divide by the height, so zero or a negative answer falls back to 32.
    return h > 0 ? h : 32;
}

// Components with a width of 0 share what the others leave. In a view 320 wide, widths 100, 0, 0
// become 100, 110, 110; widths 100, 100 leave nothing to share and start 60 in from the left.
std::vector<Rect> UIPickerView::columns()
{
    const int n = numberOfComponents();
    std::vector<double> widths(size_t(n), 0);
    double fixed = 0;
    int shared = 0;
    for (int c = 0; c < n; ++c) {
        widths[size_t(c)] = m_delegate ? std::max(0.0, m_delegate->pickerViewWidthForComponent(*this, c)) : 0;
        fixed += widths[size_t(c)];
        shared += widths[size_t(c)] == 0;
    }
    const Rect b = bounds();
    const double each = shared ? std::max(0.0, b.width() - fixed) / shared : 0;
    double total = 0;
    for (auto& w : widths) {
        if (w == 0)
            w = each;
        total += w;
    }
    // The wheels stand together in the middle.
    std::vector<Rect> out;
    double x = b.x() + (b.width() - total) / 2;
    for (double w : widths) {
        out.emplace_back(x, b.y(), w, b.height());
        x += w;
    }
    return out;
}

int UIPickerView::componentAtPoint(Point p) const
{
    auto cols = const_cast<UIPickerView*>(this)->columns();
    // Only x counts. The right edge is excluded, so a point on a common border belongs to the
    // right-hand column.
    for (size_t c = 0; c < cols.size(); ++c)
        if (p.x >= cols[c].x() && p.x < cols[c].maxX())
            return int(c);
    return -1;
}

void UIPickerView::userSelects(int row, int component)
{
    const int rows = numberOfRowsInComponent(component);
    if (rows == 0)
        return;
    row = std::clamp(row, 0, rows - 1);
    if (row == m_selected[size_t(component)])
        return;
    // Stored before the delegate is told, so that it reads the new row if it asks the picker.
    m_selected[size_t(component)] = row;
    setNeedsDisplay();
    if (m_delegate)
        m_delegate->pickerViewDidSelectRow(*this, row, component);
}

void UIPickerView::dragged(UIPanGestureRecognizer& pan)
{
    switch (pan.state()) {
    case GestureState::Began:
        // The wheel is chosen by where the touch started, not by where the finger is once the pan
        // is recognised.
        m_dragComponent = componentAtPoint(convertPointFrom(pan.startLocation(), nullptr));
        m_dragStartRow = std::max(0, selectedRowInComponent(m_dragComponent));
        break;
    case GestureState::Ended:
        if (m_dragComponent >= 0) {
            // Dragging up brings later rows into the band, one per row height.
            const double dy = pan.translationInView(nullptr).y;
            // The wheel turns once, at the end of the drag. From row 3 with height 32, a drag of
            // -70 rounds to -2 rows and selects row 5; userSelects clamps the result.
            userSelects(m_dragStartRow - int(std::lround(dy / rowHeight(m_dragComponent))), m_dragComponent);
        }
        m_dragComponent = -1;
        break;
    default:
        break;
    }
}

void UIPickerView::touchesEnded(Point p)
{
    const int c = componentAtPoint(p);
    if (c < 0 || numberOfRowsInComponent(c) == 0)
        return;
    // Distance from the middle in rows: at height 216 and row height 32, a tap at y 150 is 42
    // below the middle, 1.31 rows, so the next row is chosen.
    const double offset = (p.y - bounds().midY()) / rowHeight(c);
    userSelects(m_selected[size_t(c)] + int(std::lround(offset)), c);
}

void UIPickerView::drawRect(cairo_t* cr, Rect)
{
    const auto cols = columns();
    const Rect b = bounds();
    for (int c = 0; c < int(cols.size()); ++c) {
        const double h = rowHeight(c);
        const int rows = m_rows[size_t(c)];
        const int selected = m_selected[size_t(c)];
        // Rows to draw on each side of the selected one, rounded up so partly visible ones are
        // included: 108 / 32 gives 4.
        const int reach = int(std::ceil(b.height() / 2 / h));
        for (int r = std::max(0, selected - reach); r < std::min(rows, selected + reach + 1); ++r) {
            const std::string title = titleForRow(r, c);
            if (title.empty())
                continue;
            platform::TextStyle style;
            style.font = m_font;
            style.maxWidth = cols[size_t(c)].width();
            style.maxLines = 1;
            style.alignment = platform::TextAlignment::Center;
            style.truncateTail = true;
            const double lineHeight = platform::TextLayout::lineHeight(m_font);
            // Centres the text line on its row, the selected row being at the view's middle.
            const double top = b.midY() + (r - selected) * h - lineHeight / 2;
            const Color colour = r == selected ? blackColor() : grayColor();
            platform::TextLayout::draw(cr, title, style, Point{cols[size_t(c)].x(), top}, colour);
        }
    }
    if (m_indicator && !cols.empty()) {
        // The two lines cross all the wheels but take their spacing from the first component's row
        // height.
        const double h = rowHeight(0);
        cairo_set_source_rgba(cr, 0.8, 0.8, 0.8, 1);
        cairo_set_line_width(cr, 0.5);
        for (double y : {b.midY() - h / 2, b.midY() + h / 2}) {
            cairo_move_to(cr, b.x(), y);
            cairo_line_to(cr, b.maxX(), y);
        }
        cairo_stroke(cr);
    }
}

void UIPickerView::describe(std::string& out) const
{
    if (m_selected.empty())
        return;
    out += " selected=(";
    // An empty component is written as -1, in line with selectedRowInComponent.
    for (size_t c = 0; c < m_selected.size(); ++c)
        out += (c ? "," : "") + std::to_string(m_rows[c] ? m_selected[c] : -1);
    out += ")";
}

} // namespace ui
