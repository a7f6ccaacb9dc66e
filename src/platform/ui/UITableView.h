// A vertical list of rows in sections, asked of a data source; only the
// rows in view have cells, and cells that scroll out are kept by reuse
// identifier and handed out again. The delegate gives heights and hears
// selection. Main thread only.
#pragma once

#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"

#include <map>
#include <vector>

namespace ui {

class UITableView;

struct IndexPath {
    size_t section = 0;
    size_t row = 0;
    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual size_t numberOfSections(UITableView&) { return 1; }
    virtual size_t numberOfRows(UITableView&, size_t section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRow(UITableView&, IndexPath) = 0;
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual double heightForRow(UITableView&, IndexPath);
    virtual void didSelectRow(UITableView&, IndexPath) {}
};

class UITableView : public UIScrollView {
public:
    // A list always takes vertical drags, so even a short one can be pulled.
    UITableView() { setAlwaysBounceVertical(true); }
    explicit UITableView(Rect frame) : UIScrollView(frame) { setAlwaysBounceVertical(true); }
    std::string className() const override { return "UITableView"; }

    UITableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(UITableViewDataSource* d) { m_dataSource = d; }
    UITableViewDelegate* tableDelegate() const { return m_delegate; }
    void setTableDelegate(UITableViewDelegate* d) { m_delegate = d; setDelegate(d); }
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double h) { m_rowHeight = h; }
    int separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(int s) { m_separatorStyle = s; }

    void reloadData();
    // A kept cell of that identifier, or nullptr (the data source makes one).
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier);
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells() const;
    std::shared_ptr<UITableViewCell> cellForRow(IndexPath path) const;
    size_t numberOfRows(size_t section) const;
    Rect rectForRow(IndexPath path) const;
    void scrollToRow(IndexPath path, bool animated);
    void selectRow(IndexPath path);

    void layoutSubviews() override;
    void touchesEnded(Point p) override;

protected:
    void didScroll() override { setNeedsLayout(); layoutIfNeeded(); }

private:
    void recycle(const std::shared_ptr<UITableViewCell>& cell);

    UITableViewDataSource* m_dataSource = nullptr;
    UITableViewDelegate* m_delegate = nullptr;
    double m_rowHeight = 44;
    int m_separatorStyle = 1;
    std::vector<IndexPath> m_paths;
    std::vector<double> m_tops;
    std::vector<double> m_heights;
    std::map<IndexPath, std::shared_ptr<UITableViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> m_reuse;
};

} // namespace ui
