// A grid of items asked of a data source and placed by a flow layout; only
// the items in view have cells, and cells that scroll out are kept by reuse
// identifier. Cells come from the class registered for an identifier, so
// dequeueReusableCell always answers one. The delegate hears selection and
// deselection of taps. One section, as the screens use it. Main thread only.
//
// Not a table: rows of varying height belong in UITableView.
#pragma once

#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UICollectionViewFlowLayout.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableView.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ui {

class UICollectionView;

class UICollectionViewDataSource {
public:
    virtual ~UICollectionViewDataSource() = default;
    virtual size_t numberOfItemsInSection(UICollectionView&, size_t section) = 0;
    virtual std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView&, IndexPath) = 0;
};

class UICollectionViewDelegate : public UIScrollViewDelegate {
public:
    virtual void didSelectItemAtIndexPath(UICollectionView&, IndexPath) {}
    virtual void didDeselectItemAtIndexPath(UICollectionView&, IndexPath) {}
};

class UICollectionView : public UIScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<UICollectionViewCell>(const std::string& identifier)>;

    UICollectionView(Rect frame, UICollectionViewFlowLayout layout);
    std::string className() const override { return "UICollectionView"; }

    const UICollectionViewFlowLayout& collectionViewLayout() const { return m_layout; }
    void setCollectionViewLayout(UICollectionViewFlowLayout layout);
    UICollectionViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(UICollectionViewDataSource* d) { m_dataSource = d; }
    UICollectionViewDelegate* collectionDelegate() const { return m_delegate; }
    void setCollectionDelegate(UICollectionViewDelegate* d) { m_delegate = d; setDelegate(d); }

    // Cells of this identifier are made by the factory (a plain
    // UICollectionViewCell when none is given).
    void registerClass(const std::string& identifier, CellFactory factory = {});
    // A kept cell of that identifier or a new one of its registered class;
    // nullptr only for an identifier never registered.
    std::shared_ptr<UICollectionViewCell> dequeueReusableCell(const std::string& identifier, IndexPath path);

    void reloadData();
    size_t numberOfItemsInSection(size_t section) const { return section == 0 ? m_count : 0; }
    std::vector<std::shared_ptr<UICollectionViewCell>> visibleCells() const;
    std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(IndexPath path) const;
    Rect frameOfItem(IndexPath path) const;
    std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
    void selectItem(IndexPath path);

    void layoutSubviews() override;
    void touchesEnded(Point p) override;

protected:
    void didScroll() override { setNeedsLayout(); layoutIfNeeded(); }

private:
    void recycle(const std::shared_ptr<UICollectionViewCell>& cell);

    UICollectionViewFlowLayout m_layout;
    UICollectionViewDataSource* m_dataSource = nullptr;
    UICollectionViewDelegate* m_delegate = nullptr;
    size_t m_count = 0;
    std::optional<IndexPath> m_selected;
    std::map<std::string, CellFactory> m_classes;
    std::map<size_t, std::shared_ptr<UICollectionViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<UICollectionViewCell>>> m_reuse;
};

} // namespace ui
