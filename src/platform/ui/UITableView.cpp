#include "platform/ui/UITableView.h"

namespace ui {

double UITableViewDelegate::heightForRow(UITableView& table, IndexPath) { return table.rowHeight(); }

void UITableView::reloadData()
{
    for (auto& [path, cell] : m_visible)
        recycle(cell);
    m_visible.clear();
    m_paths.clear();
    m_tops.clear();
    m_heights.clear();
    double y = 0;
    if (m_dataSource) {
        size_t sections = m_dataSource->numberOfSections(*this);
        for (size_t s = 0; s < sections; ++s) {
            size_t rows = m_dataSource->numberOfRows(*this, s);
            for (size_t r = 0; r < rows; ++r) {
                IndexPath path{s, r};
                double h = m_delegate ? m_delegate->heightForRow(*this, path) : m_rowHeight;
                m_paths.push_back(path);
                m_tops.push_back(y);
                m_heights.push_back(h);
                y += h;
            }
        }
    }
    setContentSize(Size{bounds().width(), y});
    setNeedsLayout();
    layoutIfNeeded();
}

void UITableView::recycle(const std::shared_ptr<UITableViewCell>& cell)
{
    cell->removeFromSuperview();
    if (!cell->reuseIdentifier().empty())
        m_reuse[cell->reuseIdentifier()].push_back(cell);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCell(const std::string& identifier)
{
    auto it = m_reuse.find(identifier);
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
            cell = m_dataSource->cellForRow(*this, m_paths[i]);
            if (!cell)
                continue;
        }
        cell->setFrame(rowRect);
        if (cell->superview() != this)
            insertSubview(cell, 0);
        cell->layoutIfNeeded();
        next[m_paths[i]] = cell;
    }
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
    double maxY = std::max(0.0, contentSize().height - bounds().height());
    setContentOffset(Point{0, std::min(r.y(), maxY)}, animated);
}

void UITableView::selectRow(IndexPath path)
{
    for (auto& [p, cell] : m_visible)
        cell->setSelected(p == path);
    if (m_delegate)
        m_delegate->didSelectRow(*this, path);
}

void UITableView::touchesEnded(Point p)
{
    bool dragged = isDragging();
    UIScrollView::touchesEnded(p);
    if (dragged)
        return;
    for (size_t i = 0; i < m_paths.size(); ++i)
        if (p.y >= m_tops[i] && p.y < m_tops[i] + m_heights[i]) {
            selectRow(m_paths[i]);
            return;
        }
}

} // namespace ui
