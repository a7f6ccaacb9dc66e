/*
 * Shows a scrolling list of rows with only the visible ones backed by cells, plus a swipe that
 * uncovers a delete button. reloadData asks the data source and delegate for the rows and stores
 * them in m_paths, m_tops and m_heights, which share one index and must stay the same length.
 * layoutSubviews then matches m_visible to the bounds, and runs again on each scroll; cells that
 * leave go to m_reuse, from which dequeueReusableCell hands them back. m_editingRow names the one
 * open row, and endEditingRow is the way to close it.
 */
#include "platform/ui/UITableView.h"

namespace ui {

double UITableViewDelegate::heightForRow(UITableView& table, IndexPath) { return table.rowHeight(); }

UITableView::UITableView()
{
    setAlwaysBounceVertical(true);
    setUpEditing();
}

UITableView::UITableView(Rect frame) : UIScrollView(frame)
{
    setAlwaysBounceVertical(true);
    setUpEditing();
}

void UITableView::setUpEditing()
{
    m_editPan = std::make_shared<UIPanGestureRecognizer>(
        [this](UIGestureRecognizer& r) { editPanned(static_cast<UIPanGestureRecognizer&>(r)); });
    addGestureRecognizer(m_editPan);
}

std::optional<IndexPath> UITableView::rowAt(double y) const
{
    // The top edge belongs to a row and the bottom edge does not: with rows at 0 and 44, each 44
    // high, y 44 finds the second. Space for section headers and footers finds none.
    for (size_t i = 0; i < m_paths.size(); ++i)
        if (y >= m_tops[i] && y < m_tops[i] + m_heights[i])
            return m_paths[i];
    return std::nullopt;
}

bool UITableView::canDelete(IndexPath path) const
{
    // A data source has to allow the edit; without a delegate to name a style, deleting is then
    // allowed. The casts are there because both interfaces take a non-const table.
    if (!m_dataSource || !m_dataSource->canEditRow(const_cast<UITableView&>(*this), path))
        return false;
    return !m_delegate
        || m_delegate->editingStyleForRow(const_cast<UITableView&>(*this), path) == UITableViewCellEditingStyle::Delete;
}

bool UITableView::gestureRecognizerShouldBegin(const UIGestureRecognizer& r) const
{
    if (&r != m_editPan.get())
        return UIScrollView::gestureRecognizerShouldBegin(r);
    // A leftward swipe on a deletable row; a rightward one covers the button.
    const Point t = m_editPan->translationInView(nullptr);
    // Mostly vertical movement, or an exact tie, is refused so that this pan does not take a
    // scroll.
    if (std::abs(t.x) <= std::abs(t.y))
        return false;
    if (t.x > 0)
        return m_editingRow.has_value();
    // The start point is converted to the table's own coordinates, the ones m_tops is in.
    const Point start = convertPointFrom(m_editPan->startLocation(), nullptr);
    const auto path = rowAt(start.y);
    return path && canDelete(*path);
}

void UITableView::editPanned(UIPanGestureRecognizer& pan)
{
    if (pan.state() != GestureState::Ended)
        return;
    const Point t = pan.translationInView(nullptr);
    const Point start = convertPointFrom(pan.startLocation(), nullptr);
    const auto path = rowAt(start.y);
    // Whatever row was open closes first, so at most one is open; a rightward or too short swipe
    // ends here.
    endEditingRow();
    // The swipe must cover at least half the button's width. canDelete is asked again, as the
    // answer may have changed since the pan began.
    if (t.x <= -kDeleteButtonWidth / 2 && path && canDelete(*path)) {
        m_editingRow = path;
        placeDeleteButton();
    }
}

void UITableView::placeDeleteButton()
{
    if (!m_editingRow)
        return;
    auto it = std::find(m_paths.begin(), m_paths.end(), *m_editingRow);
    // A row that is no longer listed has no place for the button, so editing ends.
    if (it == m_paths.end()) {
        endEditingRow();
        return;
    }
    const size_t i = size_t(it - m_paths.begin());
    if (!m_deleteButton) {
        m_deleteButton = make<UIButton>();
        m_deleteButton->setBackgroundColor(rgb(255, 59, 48));
        m_deleteButton->setTitle(kDeleteTitle, ControlStateNormal);
        m_deleteButton->setTitleColor(whiteColor(), ControlStateNormal);
        m_deleteButton->addTarget(this, [this](UIControl&) {
            // Copied first because endEditingRow clears m_editingRow. The row is closed before the
            // data source hears of the delete, so it may reload the table from that call. The
            // stored rows do not change until reloadData runs.
            const auto path = m_editingRow;
            endEditingRow();
            if (path && m_dataSource)
                m_dataSource->commitEditingStyle(*this, UITableViewCellEditingStyle::Delete, *path);
        }, ControlEventTouchUpInside);
    }
    m_deleteButton->setFrame(Rect(bounds().width() - kDeleteButtonWidth, m_tops[i], kDeleteButtonWidth, m_heights[i]));
    if (m_deleteButton->superview() != this)
        addSubview(m_deleteButton);
    setNeedsLayout();
    layoutIfNeeded();
}

void UITableView::didScroll()
{
    // Only a drag by the user closes the open row; a scroll set in code leaves it open.
    if (isDragging())
        endEditingRow();
    setNeedsLayout();
    layoutIfNeeded();
}

void UITableView::endEditingRow()
{
    if (!m_editingRow)
        return;
    // This must come before the reset, which forgets the row. There is no cell to slide back when
    // the row is out of view.
    if (auto cell = cellForRow(*m_editingRow))
        cell->setFrame(Rect(0, cell->frame().y(), bounds().width(), cell->frame().height()));
    m_editingRow.reset();
    if (m_deleteButton)
        m_deleteButton->removeFromSuperview();
}

void UITableView::replaceEdgeView(UIViewPtr& slot, UIViewPtr view)
{
    if (slot)
        slot->removeFromSuperview();
    slot = std::move(view);
    if (slot)
        addSubview(slot);
    // The rows start below the header and the footer below the rows, so a change of either moves
    // the stored tops or the content height.
    reloadData();
}

void UITableView::setTableHeaderView(UIViewPtr view) { replaceEdgeView(m_headerView, std::move(view)); }
void UITableView::setTableFooterView(UIViewPtr view) { replaceEdgeView(m_footerView, std::move(view)); }

void UITableView::reloadData()
{
    // Done while m_visible is still filled, since endEditingRow looks up the open cell there.
    endEditingRow();
    for (auto& [path, cell] : m_visible)
        recycle(cell);
    m_visible.clear();
    m_paths.clear();
    m_tops.clear();
    m_heights.clear();
    double y = 0;
    if (m_headerView) {
        m_headerView->setFrame(Rect(0, 0, bounds().width(), m_headerView->frame().height()));
        y = m_headerView->frame().height();
    }
    // Tops add up from the header down: with a table header of 50, a section header of 20 and two
    // rows of 44, the tops are 70 and 114 and the section's rows end at 158. Section headers and
    // footers only leave space here; no views are made for them.
    if (m_dataSource) {
        size_t sections = m_dataSource->numberOfSections(*this);
        for (size_t s = 0; s < sections; ++s) {
            size_t rows = m_dataSource->numberOfRows(*this, s);
            if (m_delegate)
                y += m_delegate->heightForHeaderInSection(*this, s);
            for (size_t r = 0; r < rows; ++r) {
                IndexPath path{s, r};
                double h = m_delegate ? m_delegate->heightForRow(*this, path) : m_rowHeight;
                m_paths.push_back(path);
                m_tops.push_back(y);
                m_heights.push_back(h);
                y += h;
            }
            if (m_delegate)
                y += m_delegate->heightForFooterInSection(*this, s);
        }
    }
    if (m_footerView) {
        m_footerView->setFrame(Rect(0, y, bounds().width(), m_footerView->frame().height()));
        y += m_footerView->frame().height();
    }
    setContentSize(Size{bounds().width(), y});
    setNeedsLayout();
    layoutIfNeeded();
}

void UITableView::recycle(const std::shared_ptr<UITableViewCell>& cell)
{
    cell->removeFromSuperview();
    // A cell without an identifier could not be asked for again, so it is not pooled.
    if (!cell->reuseIdentifier().empty())
        m_reuse[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& identifier)
{
    auto it = m_reuse.find(identifier);
    // Null tells the data source to make a new cell itself.
    if (it == m_reuse.end() || it->second.empty())
        return nullptr;
    auto cell = it->second.back();
    it->second.pop_back();
    cell->setSelected(false);
    cell->prepareForReuse();
    return cell;
}

void UITableView::layoutSubviews()
{
    if (!m_dataSource)
        return;
    const Rect visible = bounds();
    // Touching the edge is not enough: with bounds from 100 to 500, a row from 60 to 100 and one
    // starting at 500 are both out.
    auto shown = [&](size_t i) { return m_tops[i] + m_heights[i] > visible.y() && m_tops[i] < visible.maxY(); };
    // Cells that left the view go to the reuse pool before new rows ask for one.
    std::vector<std::shared_ptr<UITableViewCell>> gone;
    for (size_t i = 0; i < m_paths.size(); ++i)
        if (!shown(i))
            if (auto it = m_visible.find(m_paths[i]); it != m_visible.end()) {
                gone.push_back(it->second);
                m_visible.erase(it);
            }
    for (auto& cell : gone)
        recycle(cell);
    std::map<IndexPath, std::shared_ptr<UITableViewCell>> next;
    for (size_t i = 0; i < m_paths.size(); ++i) {
        Rect rowRect(0, m_tops[i], visible.width(), m_heights[i]);
        if (!shown(i))
            continue;
        auto found = m_visible.find(m_paths[i]);
        std::shared_ptr<UITableViewCell> cell;
        if (found != m_visible.end()) {
            cell = found->second;
            m_visible.erase(found);
        } else {
            // Asked only for rows that have no cell yet. A null answer leaves the row blank, and
            // the next layout asks again.
            cell = m_dataSource->cellForRow(*this, m_paths[i]);
            if (!cell)
                continue;
        }
        // The row whose delete button shows slides left to uncover it.
        if (m_editingRow == m_paths[i])
            rowRect.origin.x = -kDeleteButtonWidth;
        // Set for kept cells too, so a change of width or of the open row reaches them.
        cell->setFrame(rowRect);
        if (cell->superview() != this)
            insertSubview(cell, 0);
        cell->layoutIfNeeded();
        next[m_paths[i]] = cell;
    }
    // Cells still here belong to paths that m_paths no longer lists, since each shown row's cell
    // was moved to next.
    for (auto& [path, cell] : m_visible)
        recycle(cell);
    m_visible = std::move(next);
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() const
{
    std::vector<std::shared_ptr<UITableViewCell>> cells;
    for (auto& [path, cell] : m_visible)
        cells.push_back(cell);
    return cells;
}

std::shared_ptr<UITableViewCell> UITableView::cellForRow(IndexPath path) const
{
    auto it = m_visible.find(path);
    return it == m_visible.end() ? nullptr : it->second;
}

size_t UITableView::numberOfRows(size_t section) const
{
    size_t n = 0;
    for (auto& p : m_paths)
        n += p.section == section;
    return n;
}

Rect UITableView::rectForRow(IndexPath path) const
{
    for (size_t i = 0; i < m_paths.size(); ++i)
        if (m_paths[i] == path)
            return Rect(0, m_tops[i], bounds().width(), m_heights[i]);
    return Rect();
}

void UITableView::scrollToRow(IndexPath path, bool animated)
{
    Rect r = rectForRow(path);
    // Content of 1000 in a height of 400 stops at 600, so a row at 900 is not brought to the top.
    // Content shorter than the table gives 0.
    double maxY = std::max(0.0, contentSize().height - bounds().height());
    setContentOffset(Point{0, std::min(r.y(), maxY)}, animated);
}

void UITableView::selectRow(IndexPath path)
{
    // Selecting one row clears the others, but only visible cells are marked; a cell dequeued
    // later comes in unselected.
    for (auto& [p, cell] : m_visible)
        cell->setSelected(p == path);
    if (m_delegate)
        m_delegate->didSelectRow(*this, path);
}

void UITableView::touchesEnded(Point p)
{
    // Read before the base class handles the end of the touch, which may clear the dragging state;
    // the end of a drag must not select a row.
    bool dragged = isDragging();
    UIScrollView::touchesEnded(p);
    if (dragged)
        return;
    // A touch beside an uncovered delete button only covers it again.
    if (m_editingRow) {
        endEditingRow();
        return;
    }
    // A touch on the space between sections or below the last row matches nothing and selects
    // nothing.
    for (size_t i = 0; i < m_paths.size(); ++i)
        if (p.y >= m_tops[i] && p.y < m_tops[i] + m_heights[i]) {
            selectRow(m_paths[i]);
            return;
        }
}

} // namespace ui
