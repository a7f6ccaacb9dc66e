// The grid layout of a collection view: items of one size laid in lines
// (rows when scrolling vertically, columns when scrolling horizontally), with
// at least the given spacing between items of a line and exactly the given
// spacing between lines; the room a full line has left over is shared out
// between its items, as a flow layout does. A plain value. Main thread only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <cstddef>

namespace ui {

enum class ScrollDirection { Vertical, Horizontal };

class UICollectionViewFlowLayout {
public:
    Size itemSize{50, 50};
    double minimumInteritemSpacing = 10;
    double minimumLineSpacing = 10;
    ScrollDirection scrollDirection = ScrollDirection::Vertical;

    // The frame of item `index` of `count` in a view of `bounds` size.
    Rect frameOfItem(size_t index, size_t count, Size bounds) const;
    // The content size that holds `count` items.
    Size contentSize(size_t count, Size bounds) const;
    // How many items one line holds (at least one).
    size_t itemsPerLine(Size bounds) const;
};

} // namespace ui
