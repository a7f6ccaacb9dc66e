// The collection view as the screens' grids and strips use it: a flow layout
// of fixed-size items (three columns of W/3, a horizontal strip of 47 x 35),
// cells of a registered class handed out again when they scroll out, and taps
// that select while drags do not.
#include "KitFixture.h"

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIWindow.h"

using namespace ui;
using kit_test::KitTest;

// Checks the layout's arithmetic directly, with no view: each case asks for one item's frame from
// its index, the item count and the view's size.
TEST_F(KitTest, FlowLayoutPlacesItemsInLinesAndSharesTheSpareRoom)
{
    UICollectionViewFlowLayout grid;
    grid.itemSize = Size{125, 154};
    grid.minimumInteritemSpacing = 0;
    grid.minimumLineSpacing = 0;
    UICollectionViewFlowLayout strip;
    strip.itemSize = Size{47, 35};
    strip.minimumInteritemSpacing = 0;
    strip.minimumLineSpacing = 0;
    strip.scrollDirection = ScrollDirection::Horizontal;
    UICollectionViewFlowLayout spaced;
    spaced.itemSize = Size{100, 40};
    spaced.minimumInteritemSpacing = 10;
    spaced.minimumLineSpacing = 5;
    // The layouts are held by reference, so they must be declared before the table and outlive it.
    struct Case {
        const char* why;
        const UICollectionViewFlowLayout& layout;
        Size bounds;
        size_t index, count;
        Rect frame;
    } cases[] = {
        {"three W/3 columns: the fifth item is the middle of the second row", grid, {375, 667}, 4, 9,
         Rect(125, 154, 125, 154)},
        {"a horizontal strip one item high: items run along x", strip, {375, 35}, 3, 10, Rect(141, 0, 47, 35)},
        {"a full line spreads its spare 75 points: 37.5 between items", spaced, {375, 400}, 2, 4,
         Rect(275, 0, 100, 40)},
        {"the last short line keeps the minimum spacing", spaced, {375, 400}, 3, 5, Rect(0, 45, 100, 40)},
        {"items wider than the view still take one per line", spaced, {80, 400}, 1, 2, Rect(0, 45, 100, 40)},
    };
    // In the spaced layout three items of 100 fit in 375, leaving 75 to share between two gaps, so
    // item 2 starts at 2 * 137.5 = 275. Item 3 opens the second line at 40 + 5 = 45.
    for (const auto& c : cases)
        EXPECT_EQ(c.layout.frameOfItem(c.index, c.count, c.bounds), c.frame) << c.why;
    // Ten items in threes need four rows. Line spacing counts only between lines, so two spaced
    // lines are 40 + 5 + 40 = 85 high. With no items the strip has no length but keeps its height.
    EXPECT_EQ(grid.contentSize(10, Size{375, 667}), (Size{375, 4 * 154}));
    EXPECT_EQ(spaced.contentSize(4, Size{375, 400}), (Size{375, 85}));
    EXPECT_EQ(strip.contentSize(0, Size{375, 35}), (Size{0, 35}));
}

// Scrolls a grid of 60 items and checks, through a data source that counts fresh cells, that cells
// are recycled, that taps move the selection and that drags leave it alone.
TEST_F(KitTest, CollectionViewReusesRegisteredCellsAndSelectsOnTap)
{
    struct Source : UICollectionViewDataSource, UICollectionViewDelegate {
        size_t numberOfItemsInSection(UICollectionView&, size_t) override { return count; }
        std::shared_ptr<UICollectionViewCell> cellForItemAtIndexPath(UICollectionView& view, IndexPath path) override
        {
            auto cell = view.dequeueReusableCell("UICollectionViewCell", path);
            // A cell with an empty content view has not been through here before. It must be
            // counted before the marker view is added below, because that view is what makes a
            // recycled cell recognizable.
            if (cell && cell->contentView().subviews().empty())
                ++made;
            if (cell && cell->contentView().subviews().empty())
                cell->contentView().addSubview(make<UIView>(Rect(0, 0, 10, 10)));
            // Set on every request, since a recycled cell would otherwise still carry the row it
            // showed before.
            if (cell)
                cell->setTag(int64_t(path.row));
            return cell;
        }
        void didSelectItemAtIndexPath(UICollectionView&, IndexPath path) override { selected.push_back(path.row); }
        void didDeselectItemAtIndexPath(UICollectionView&, IndexPath path) override { deselected.push_back(path.row); }
        size_t count = 60;
        int made = 0;
        std::vector<size_t> selected, deselected;
    } source;
    auto window = make<UIWindow>();
    window->makeKeyAndVisible();
    UICollectionViewFlowLayout layout;
    layout.itemSize = Size{125, 154};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    auto grid = make<UICollectionView>(Rect(0, 0, 375, 440), layout);
    grid->registerClass("UICollectionViewCell");
    // An identifier that was never registered gives no cell.
    EXPECT_FALSE(grid->dequeueReusableCell("never registered", IndexPath{}));
    grid->setDataSource(&source);
    grid->setCollectionDelegate(&source);
    window->addSubview(grid);
    grid->reloadData();
    EXPECT_EQ(grid->contentSize().height, 20 * 154);
    EXPECT_EQ(grid->visibleCells().size(), 9u) << "three lines of three reach into 440 points";
    EXPECT_EQ(source.made, 9);

    // Row 10 is now at the top. The 440 points from 1540 to 1980 touch rows 10 to 12, again three
    // lines of three.
    grid->setContentOffset(Point{0, 10 * 154});
    EXPECT_EQ(grid->visibleCells().size(), 9u);
    EXPECT_EQ(source.made, 9) << "items 30 to 38 reuse the cells of items 0 to 8";
    ASSERT_TRUE(grid->cellForItemAtIndexPath(IndexPath{0, 34}));
    EXPECT_EQ(grid->cellForItemAtIndexPath(IndexPath{0, 34})->tag(), 34);

    // Selection is single: tapping item 30 reports item 34 as deselected, while 30 stays selected.
    UIEvents::tapView(*grid->cellForItemAtIndexPath(IndexPath{0, 34}));
    UIEvents::tapView(*grid->cellForItemAtIndexPath(IndexPath{0, 30}));
    EXPECT_EQ(source.selected, (std::vector<size_t>{34, 30}));
    EXPECT_EQ(source.deselected, (std::vector<size_t>{34}));
    EXPECT_TRUE(grid->cellForItemAtIndexPath(IndexPath{0, 30})->isSelected());
    // A drag scrolls and selects nothing.
    UIEvents::pan(*window, Point{100, 300}, Point{100, 100});
    // The finger moves up 200 points, so the offset grows by 200. The content is 3080 high, so the
    // end is too far away to limit the drag.
    EXPECT_EQ(grid->contentOffset().y, 10 * 154 + 200);
    EXPECT_EQ(source.selected.size(), 2u);

    // Fewer items after a reload: the offset's items are gone, nothing is shown there.
    source.count = 4;
    grid->setContentOffset(Point{0, 0});
    grid->reloadData();
    // Four items take two rows, 308 points, so all of them fit in the 440 point view.
    EXPECT_EQ(grid->visibleCells().size(), 4u);
    EXPECT_EQ(grid->contentSize().height, 2 * 154);
}
