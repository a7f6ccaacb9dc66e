/*
 * Spreads one collection view over the panel and answers its questions from _dataArray: first the
 * count, then a cell for a row, which the subclass's fillCell() completes. The grid knows the
 * panel as data source and delegate by plain pointer, so the destructor takes both back.
 */
#include "live_room/UserGridView.h"

#include "live_room/UIInfoButton.h"
#include "model/VMUserItem.h"

// The identifier list must not be empty, and its strings must outlive the panel: the first is kept
// as a bare pointer.
UserGridView::UserGridView(ui::Rect frame, ui::Size itemSize, std::initializer_list<const char*> cellIdentifiers)
    : ui::UIView(frame)
    , m_cellIdentifier(*cellIdentifiers.begin())
{
    ui::UICollectionViewFlowLayout layout;
    layout.itemSize = itemSize;
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    _collectionView = ui::make<ui::UICollectionView>(bounds(), layout);
    _collectionView->setBackgroundColor(ui::clearColor());
    _collectionView->setShowsHorizontalScrollIndicator(false);
    _collectionView->setShowsVerticalScrollIndicator(false);
    _collectionView->setDataSource(this);
    _collectionView->setCollectionDelegate(this);
    for (const char* identifier : cellIdentifiers)
        _collectionView->registerClass(identifier);
    addSubview(_collectionView);
}

UserGridView::~UserGridView()
{
    if (_collectionView) {
        _collectionView->setDataSource(nullptr);
        _collectionView->setCollectionDelegate(nullptr);
    }
}

void UserGridView::setFrame(ui::Rect frame)
{
    // The grid lives in the panel's own coordinates: a 300 by 200 panel at (10, 50) gives it (0,
    // 0, 300, 200).
    if (_collectionView)
        _collectionView->setFrame(ui::Rect(0, 0, frame.width(), frame.height()));
    ui::UIView::setFrame(frame);
}

size_t UserGridView::numberOfItemsInSection(ui::UICollectionView&, size_t)
{
    return _dataArray.size();
}

std::shared_ptr<ui::UICollectionViewCell> UserGridView::cellForItemAtIndexPath(ui::UICollectionView& view,
                                                                               ui::IndexPath path)
{
    auto cell = view.dequeueReusableCell(m_cellIdentifier, path);
    // With 3 users, row 3 gets its cell unfilled instead of reading past the list.
    if (!cell || path.row >= _dataArray.size())
        return cell;
    fillCell(cell->contentView(), _dataArray[path.row]);
    return cell;
}

void UserGridView::makeRoundHead(UIInfoButton& head, int64_t tag, const std::shared_ptr<VMUserItem>& user)
{
    head.setTag(tag);
    head.setInfo(user);
    head.setBackgroundColor(ui::clearColor());
    // Set the head's frame before this call: a width of 40 gives radius 20, a circle only if the
    // height is 40 too.
    head.setCornerRadius(head.frame().width() / 2);
    head.setClipsToBounds(true);
}
