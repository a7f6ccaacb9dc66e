// A room panel that is one grid of users filling it: items of one size with
// no spacing and no scroll bars, the panel the grid's source and delegate
// (cut loose when the panel goes), a cell a user of its list. Each kind of
// panel fills its own cells. Main thread only.
#pragma once

#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

class UIInfoButton;
class VMUserItem;

class UserGridView : public ui::UIView, public ui::UICollectionViewDataSource, public ui::UICollectionViewDelegate {
public:
    ~UserGridView() override;
    void setFrame(ui::Rect frame) override;

    const std::vector<std::shared_ptr<VMUserItem>>& dataArray() const { return _dataArray; }
    ui::UICollectionView& collectionView() { return *_collectionView; }

    size_t numberOfItemsInSection(ui::UICollectionView&, size_t section) override;
    // The cell of the first identifier, filled for its user.
    std::shared_ptr<ui::UICollectionViewCell> cellForItemAtIndexPath(ui::UICollectionView& view,
                                                                     ui::IndexPath path) final;

protected:
    // The grid, its cells registered under `cellIdentifiers`.
    UserGridView(ui::Rect frame, ui::Size itemSize, std::initializer_list<const char*> cellIdentifiers);
    // Fills a cell (maybe a used one) with what it shows of `user`.
    virtual void fillCell(ui::UIView& content, const std::shared_ptr<VMUserItem>& user) = 0;
    // A user's head in a cell: the button carries his item under `tag` and is
    // cut to a circle of its own width, over a clear background.
    static void makeRoundHead(UIInfoButton& head, int64_t tag, const std::shared_ptr<VMUserItem>& user);

    std::shared_ptr<ui::UICollectionView> _collectionView;
    std::vector<std::shared_ptr<VMUserItem>> _dataArray;

private:
    const char* m_cellIdentifier;
};
