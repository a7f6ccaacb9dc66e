// A vertical list of rows in sections, asked of a data source; only the
// rows in view have cells, and cells that scroll out are kept by reuse
// identifier and handed out again. The delegate gives heights and hears
// selection. A row the data source lets edit with the delete style is swiped
// leftwards to uncover a delete button, whose tap the data source commits;
// any other touch, scroll or reload covers it again. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UITableViewCell.h"

#include <map>
#include <optional>
#include <vector>

namespace ui {

class UITableView;

struct IndexPath {
    size_t section = 0;
    size_t row = 0;
    bool operator==(const IndexPath&) const = default;
    auto operator<=>(const IndexPath&) const = default;
};

enum class UITableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual size_t numberOfSections(UITableView&) { return 1; }
    virtual size_t numberOfRows(UITableView&, size_t section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRow(UITableView&, IndexPath) = 0;
    // Whether the row may be swiped to its editing button.
    virtual bool canEditRow(UITableView&, IndexPath) { return false; }
    // The row's editing button was tapped.
    virtual void commitEditingStyle(UITableView&, UITableViewCellEditingStyle, IndexPath) {}
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual double heightForRow(UITableView&, IndexPath);
    virtual void didSelectRow(UITableView&, IndexPath) {}
    // Blank bands above and below a section's rows (the table's background shows).
    virtual double heightForHeaderInSection(UITableView&, size_t /*section*/) { return 0; }
    virtual double heightForFooterInSection(UITableView&, size_t /*section*/) { return 0; }
    virtual UITableViewCellEditingStyle editingStyleForRow(UITableView&, IndexPath)
    {
        return UITableViewCellEditingStyle::Delete;
    }
};

class UITableView : public UIScrollView {
public:
    // A list always takes vertical drags, so even a short one can be pulled.
    static constexpr double kDeleteButtonWidth = 74;
    static constexpr const char* kDeleteTitle = "删除";

    UITableView();
    explicit UITableView(Rect frame);
    std::string className() const override { return "UITableView"; }

    UITableViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(UITableViewDataSource* d) { m_dataSource = d; }
    UITableViewDelegate* tableDelegate() const { return m_delegate; }
    void setTableDelegate(UITableViewDelegate* d) { m_delegate = d; setDelegate(d); }
    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double h) { m_rowHeight = h; }
    int separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(int s) { m_separatorStyle = s; }

    // Views above the first row and below the last, as wide as the table;
    // they scroll with the rows.
    const UIViewPtr& tableHeaderView() const { return m_headerView; }
    void setTableHeaderView(UIViewPtr view);
    const UIViewPtr& tableFooterView() const { return m_footerView; }
    void setTableFooterView(UIViewPtr view);

    void reloadData();
    // A kept cell of that identifier, or nullptr (the data source makes one).
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& identifier);
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells() const;
    std::shared_ptr<UITableViewCell> cellForRow(IndexPath path) const;
    size_t numberOfRows(size_t section) const;
    Rect rectForRow(IndexPath path) const;
    void scrollToRow(IndexPath path, bool animated);
    void selectRow(IndexPath path);

    // The row whose delete button is uncovered, if any.
    std::optional<IndexPath> editingRow() const { return m_editingRow; }
    UIButton* deleteButton() const { return m_deleteButton.get(); }
    // Covers the delete button again.
    void endEditingRow();

    void layoutSubviews() override;
    void touchesEnded(Point p) override;
    bool gestureRecognizerShouldBegin(const UIGestureRecognizer& r) const override;

protected:
    void didScroll() override;

private:
    void recycle(const std::shared_ptr<UITableViewCell>& cell);
    void setUpEditing();
    void editPanned(UIPanGestureRecognizer& pan);
    std::optional<IndexPath> rowAt(double y) const;
    bool canDelete(IndexPath path) const;
    void placeDeleteButton();
    void replaceEdgeView(UIViewPtr& slot, UIViewPtr view);

    UITableViewDataSource* m_dataSource = nullptr;
    UITableViewDelegate* m_delegate = nullptr;
    double m_rowHeight = 44;
    int m_separatorStyle = 1;
    UIViewPtr m_headerView;
    UIViewPtr m_footerView;
    std::vector<IndexPath> m_paths;
    std::vector<double> m_tops;
    std::vector<double> m_heights;
    std::map<IndexPath, std::shared_ptr<UITableViewCell>> m_visible;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> m_reuse;
    std::shared_ptr<UIPanGestureRecognizer> m_editPan;
    std::shared_ptr<UIButton> m_deleteButton;
    std::optional<IndexPath> m_editingRow;
};

} // namespace ui
