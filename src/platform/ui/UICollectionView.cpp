/*
 * Gives cells only to the data source's items whose frames meet the bounds. reloadData takes the
 * item count and content size, then layoutSubviews matches m_visible, the map from item index to
 * cell, to what is in view; scrolling asks for the same pass. Cells leave m_visible through
 * recycle, which pools them in m_reuse, and come back when the data source calls
 * dequeueReusableCell. Setting the data source loads nothing by itself, so reloadData has to
 * follow it.
 */
#include "platform/ui/UICollectionView.h"

namespace ui {

UICollectionView::UICollectionView(Rect frame, UICollectionViewFlowLayout layout)
    : UIScrollView(frame), m_layout(layout)
{
}

void UICollectionView::setCollectionViewLayout(UICollectionViewFlowLayout layout)
{
    m_layout = layout;
    reloadData();
}

void UICollectionView::registerClass(const std::string& identifier, CellFactory factory)
{
    // An empty std::function throws when called, so a plain cell factory takes its place.
    if (!factory)
        factory = [](const std::string& id) { return make<UICollectionViewCell>(id); };
    m_classes[identifier] = std::move(factory);
}

std::shared_ptr<UICollectionViewCell> UICollectionView::dequeueReusableCell(const std::string& identifier, IndexPath)
{
    // The cell pooled last goes out first. Its selection is cleared before prepareForReuse, so an
    // override finds it unselected.
    if (auto it = m_reuse.find(identifier); it != m_reuse.end() && !it->second.empty()) {
        auto cell = it->second.back();
        it->second.pop_back();
        cell->setSelected(false);
        cell->prepareForReuse();
        return cell;
    }
    auto made = m_classes.find(identifier);
    return made == m_classes.end() ? nullptr : made->second(identifier);
}

void UICollectionView::recycle(const std::shared_ptr<UICollectionViewCell>& cell)
{
    cell->removeFromSuperview();
    // A cell with an empty identifier is not pooled, only taken out of the view.
    if (!cell->reuseIdentifier().empty())
        m_reuse[cell->reuseIdentifier()].push_back(cell);
}

void UICollectionView::reloadData()
{
    // Items that stay in view lose their cells too, so the data source is asked to fill them all
    // again.
    for (auto& [index, cell] : m_visible)
        recycle(cell);
    m_visible.clear();
    m_count = m_dataSource ? m_dataSource->numberOfItemsInSection(*this, 0) : 0;
    // A selection past the new end is dropped without telling the delegate: with 3 items left, row
    // 3 goes and row 2 stays.
    if (m_selected && m_selected->row >= m_count)
        m_selected.reset();
    setContentSize(m_layout.contentSize(m_count, bounds().size));
    setNeedsLayout();
    layoutIfNeeded();
}

Rect UICollectionView::frameOfItem(IndexPath path) const
{
    // The count check also protects the layout, whose unsigned count - line * perLine would wrap
    // for an index past the end.
    if (path.section != 0 || path.row >= m_count)
        return Rect();
    return m_layout.frameOfItem(path.row, m_count, bounds().size);
}

void UICollectionView::layoutSubviews()
{
    if (!m_dataSource)
        return;
    const Rect visible = bounds();
    // The comparisons are strict, so an item that only touches an edge gets no cell: in bounds
    // from 0 to 480, one starting at 480 is out.
    auto shown = [&](const Rect& r) {
        return r.maxX() > visible.x() && r.x() < visible.maxX() && r.maxY() > visible.y() && r.y() < visible.maxY();
    };
    // Items that left the view give their cells back before new items ask.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (it->first >= m_count || !shown(frameOfItem(IndexPath{0, it->first}))) {
            recycle(it->second);
            it = m_visible.erase(it);
        } else {
            ++it;
        }
    }
    for (size_t i = 0; i < m_count; ++i) {
        const Rect frame = frameOfItem(IndexPath{0, i});
        if (!shown(frame))
            continue;
        auto found = m_visible.find(i);
        std::shared_ptr<UICollectionViewCell> cell;
        if (found != m_visible.end()) {
            cell = found->second;
        } else {
            cell = m_dataSource->cellForItemAtIndexPath(*this, IndexPath{0, i});
            // A null cell is not recorded, so the data source is asked for this item again at the
            // next layout.
            if (!cell)
                continue;
            m_visible[i] = cell;
        }
        cell->setFrame(frame);
        // dequeueReusableCell cleared the selection, so it is set again from m_selected.
        cell->setSelected(m_selected && m_selected->row == i);
        if (cell->superview() != this)
            insertSubview(cell, 0);
        cell->layoutIfNeeded();
    }
}

std::vector<std::shared_ptr<UICollectionViewCell>> UICollectionView::visibleCells() const
{
    std::vector<std::shared_ptr<UICollectionViewCell>> cells;
    for (auto& [index, cell] : m_visible)
        cells.push_back(cell);
    return cells;
}

std::shared_ptr<UICollectionViewCell> UICollectionView::cellForItemAtIndexPath(IndexPath path) const
{
    if (path.section != 0)
        return nullptr;
    auto it = m_visible.find(path.row);
    return it == m_visible.end() ? nullptr : it->second;
}

std::optional<IndexPath> UICollectionView::indexPathForItemAtPoint(Point p) const
{
    for (size_t i = 0; i < m_count; ++i)
        if (frameOfItem(IndexPath{0, i}).contains(p))
            return IndexPath{0, i};
    return std::nullopt;
}

void UICollectionView::selectItem(IndexPath path)
{
    // The new selection is stored before the delegate hears of it, the old item first. Selecting
    // the same item again reports only the selection.
    const auto previous = m_selected;
    m_selected = path;
    for (auto& [index, cell] : m_visible)
        cell->setSelected(index == path.row);
    if (m_delegate && previous && *previous != path)
        m_delegate->didDeselectItemAtIndexPath(*this, *previous);
    if (m_delegate)
        m_delegate->didSelectItemAtIndexPath(*this, path);
}

void UICollectionView::touchesEnded(Point p)
{
    // This is read before the base class handles the touch, which may end the drag. A touch that
    // ends a drag selects nothing.
    const bool dragged = isDragging();
    UIScrollView::touchesEnded(p);
    if (dragged)
        return;
    if (auto path = indexPathForItemAtPoint(p))
        selectItem(*path);
}

} // namespace ui
