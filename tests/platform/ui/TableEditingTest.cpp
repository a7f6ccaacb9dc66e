// Swipe-to-delete of the table view: a leftward swipe on a row its data
// source lets edit uncovers the delete button, the button's tap commits the
// deletion of that row, and any other touch covers the button again.
#include "KitFixture.h"

#include "platform/ui/UIEvents.h"
#include "platform/ui/UITableView.h"
#include "platform/ui/UIWindow.h"

#include <string>
#include <vector>

using namespace ui;
using kit_test::KitTest;

namespace {

// Data source and delegate in one, with `names` as the model: a row's index is its position in the
// vector, so the row count and the vector always agree. The section is ignored.
struct Rows : UITableViewDataSource, UITableViewDelegate {
    std::vector<std::string> names{"a", "b", "c", "d"};
    std::vector<size_t> selected;
    // Changeable, so that a test can refuse deletion by style alone while `canEditRow` still says
    // yes.
    UITableViewCellEditingStyle style = UITableViewCellEditingStyle::Delete;

    size_t numberOfRows(UITableView&, size_t) override { return names.size(); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, IndexPath path) override
    {
        auto cell = table.dequeueReusableCell("row");
        if (!cell)
            cell = make<UITableViewCell>("row");
        // Set on every call, because a dequeued cell may still carry the text of the row it served
        // before.
        cell->textLabel().setText(names[path.row]);
        return cell;
    }
    // "c" is kept.
    bool canEditRow(UITableView&, IndexPath path) override { return names[path.row] != "c"; }
    UITableViewCellEditingStyle editingStyleForRow(UITableView&, IndexPath) override { return style; }
    void commitEditingStyle(UITableView& table, UITableViewCellEditingStyle s, IndexPath path) override
    {
        if (s != UITableViewCellEditingStyle::Delete)
            return;
        // The name goes before the reload, so that the table counts three rows, not four, when it
        // asks again.
        names.erase(names.begin() + long(path.row));
        table.reloadData();
    }
    void didSelectRow(UITableView&, IndexPath path) override { selected.push_back(path.row); }
};

// `rows` is declared ahead of `window` and `table` and so is destroyed after them; the table is
// handed its plain address in `SetUp`.
class TableEditing : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        window = make<UIWindow>();
        window->makeKeyAndVisible();
        table = make<UITableView>(Rect(0, 0, 375, 600));
        // Row i starts at 70 * i. The four rows end at 280, well inside the 600-point table, so
        // every row is in view without scrolling.
        table->setRowHeight(70);
        table->setDataSource(&rows);
        table->setTableDelegate(&rows);
        window->addSubview(table);
        table->reloadData();
    }
    // Looks the cell up afresh on each call, so after a reload it gives whichever cell now stands
    // at index i. That row must have a cell, as the result is dereferenced.
    UIView& row(size_t i) { return *table->cellForRow(IndexPath{0, i}); }

    Rows rows;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;
};

TEST_F(TableEditing, ASwipeUncoversTheDeleteButtonWhoseTapDeletesTheRow)
{
    UIEvents::swipe(row(1), -150);
    ASSERT_EQ(table->editingRow(), (IndexPath{0, 1}));
    ASSERT_TRUE(table->deleteButton());
    // The button takes the rightmost 74 points, from 375 - 74 = 301, at row 1's top and height.
    // The row moved by -74 ends at 301, where the button begins.
    EXPECT_EQ(table->deleteButton()->frame(), Rect(375 - 74, 70, 74, 70));
    EXPECT_EQ(row(1).frame().x(), -74) << "the row slides aside for the button";
    EXPECT_TRUE(rows.selected.empty());

    UIEvents::tapView(*table->deleteButton());
    EXPECT_EQ(rows.names, (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_FALSE(table->editingRow());
    // Row 1 is now "c", and its cell must not keep the sideways shift of the deleted one.
    EXPECT_EQ(row(1).frame().x(), 0);
    EXPECT_EQ(table->deleteButton()->superview(), nullptr);
}

TEST_F(TableEditing, RowsThatMayNotBeDeletedAndShortSwipesShowNoButton)
{
    UIEvents::swipe(row(2), -150);
    EXPECT_FALSE(table->editingRow()) << "the data source keeps row c";
    // Half of the 74-point button is 37, so 20 points fall short.
    UIEvents::swipe(row(0), -20);
    EXPECT_FALSE(table->editingRow()) << "a swipe shorter than half the button";
    UIEvents::swipe(row(0), 150);
    EXPECT_FALSE(table->editingRow()) << "a rightward swipe";
    rows.style = UITableViewCellEditingStyle::None;
    UIEvents::swipe(row(0), -150);
    EXPECT_FALSE(table->editingRow()) << "no delete style";
    EXPECT_EQ(rows.names.size(), 4u);
}

TEST_F(TableEditing, AnotherTouchCoversTheButtonWithoutSelecting)
{
    UIEvents::swipe(row(0), -150);
    ASSERT_TRUE(table->editingRow());
    UIEvents::tapView(row(3));
    EXPECT_FALSE(table->editingRow());
    EXPECT_TRUE(rows.selected.empty()) << "the first tap only covers the button";
    UIEvents::tapView(row(3));
    EXPECT_EQ(rows.selected, (std::vector<size_t>{3}));

    // A vertical drag covers it too, and a reload.
    UIEvents::swipe(row(0), -150);
    ASSERT_TRUE(table->editingRow());
    // Starts at y 300, below the last row's end at 280: a touch on the empty part of the table
    // counts as well.
    UIEvents::pan(*window, Point{100, 300}, Point{100, 200});
    EXPECT_FALSE(table->editingRow());
    UIEvents::swipe(row(0), -150);
    ASSERT_TRUE(table->editingRow());
    table->reloadData();
    EXPECT_FALSE(table->editingRow());
    EXPECT_EQ(rows.names.size(), 4u);
}

} // namespace
