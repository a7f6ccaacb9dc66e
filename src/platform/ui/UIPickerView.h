// A set of wheels (components) side by side, each a column of titled rows
// with one row selected in the middle band. The data source gives the
// numbers, the delegate the titles, widths and row height and hears the
// user's selections: a vertical drag turns a wheel by whole rows, a tap on a
// row above or below the band selects it. Selections made in code are not
// reported. Main thread only.
#pragma once

#include "platform/Font.h"
#include "platform/ui/UIGestureRecognizer.h"
#include "platform/ui/UIView.h"

#include <string>
#include <vector>

namespace ui {

class UIPickerView;

class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual int numberOfComponentsInPickerView(UIPickerView&) = 0;
    virtual int pickerViewNumberOfRowsInComponent(UIPickerView&, int component) = 0;
};

class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual std::string pickerViewTitleForRow(UIPickerView&, int /*row*/, int /*component*/) { return {}; }
    // 0: the components share the width evenly.
    virtual double pickerViewWidthForComponent(UIPickerView&, int /*component*/) { return 0; }
    virtual double pickerViewRowHeightForComponent(UIPickerView&, int /*component*/) { return 32; }
    virtual void pickerViewDidSelectRow(UIPickerView&, int /*row*/, int /*component*/) {}
};

class UIPickerView : public UIView {
public:
    static constexpr double kDefaultHeight = 216;

    UIPickerView();
    explicit UIPickerView(Rect frame);
    std::string className() const override { return "UIPickerView"; }

    UIPickerViewDataSource* dataSource() const { return m_dataSource; }
    void setDataSource(UIPickerViewDataSource* d) { m_dataSource = d; reloadAllComponents(); }
    UIPickerViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(UIPickerViewDelegate* d) { m_delegate = d; setNeedsDisplay(); }
    bool showsSelectionIndicator() const { return m_indicator; }
    void setShowsSelectionIndicator(bool s) { m_indicator = s; }

    int numberOfComponents() const { return int(m_rows.size()); }
    int numberOfRowsInComponent(int component) const;
    // Asks the data source again; selections are kept within the new rows.
    void reloadAllComponents();
    void reloadComponent(int component);
    // -1 when the component has no rows or does not exist.
    int selectedRowInComponent(int component) const;
    void selectRow(int row, int component, bool animated);
    // The component under a point of the view; -1 between or beside them.
    int componentAtPoint(Point p) const;
    std::string titleForRow(int row, int component);

    void touchesEnded(Point p) override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    void setUp();
    double rowHeight(int component);
    std::vector<Rect> columns();
    void userSelects(int row, int component);
    void dragged(UIPanGestureRecognizer& pan);

    UIPickerViewDataSource* m_dataSource = nullptr;
    UIPickerViewDelegate* m_delegate = nullptr;
    bool m_indicator = true;
    std::vector<int> m_rows;
    std::vector<int> m_selected;
    std::shared_ptr<UIPanGestureRecognizer> m_pan;
    int m_dragComponent = -1;
    int m_dragStartRow = 0;
    platform::Font m_font = platform::Font::systemFont(21);
};

} // namespace ui
