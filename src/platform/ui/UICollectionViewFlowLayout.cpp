/*
 * Places items of one size in a grid, from the layout's settings, the item count and the view's
 * size alone. axes turns the scroll direction into lengths along and across a line, so the sums
 * are written once. frameOfItem and contentSize both take their wrapping from itemsPerLine and so
 * agree on the lines.
 */
#include "platform/ui/UICollectionViewFlowLayout.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// Along a line and across the lines, whatever the direction.
struct Axes {
    double lineLength;
    double itemAlong;
    double itemAcross;
};

Axes axes(const UICollectionViewFlowLayout& layout, Size bounds)
{
    if (layout.scrollDirection == ScrollDirection::Vertical)
        return {bounds.width, layout.itemSize.width, layout.itemSize.height};
    return {bounds.height, layout.itemSize.height, layout.itemSize.width};
}

} // namespace

size_t UICollectionViewFlowLayout::itemsPerLine(Size bounds) const
{
    const Axes a = axes(*this, bounds);
    // Written as a negation so that NaN is caught along with zero and negative sizes.
    if (!(a.itemAlong > 0))
        return 1;
    // n items need n - 1 gaps, hence the one added to the line: 320 with items of 50 and spacing
    // 10 gives 330 / 60 = 5.5, so 5.
    const double fit = std::floor((a.lineLength + minimumInteritemSpacing) / (a.itemAlong + minimumInteritemSpacing));
    return std::isfinite(fit) && fit >= 1 ? size_t(fit) : 1;
}

Rect UICollectionViewFlowLayout::frameOfItem(size_t index, size_t count, Size bounds) const
{
    const Axes a = axes(*this, bounds);
    const size_t perLine = itemsPerLine(bounds);
    const size_t line = index / perLine;
    const size_t position = index % perLine;
    // A full line spreads its spare room between its items; the last, short
    // line keeps the minimum spacing.
    double spacing = minimumInteritemSpacing;
    const size_t inLine = std::min(perLine, count - line * perLine);
    // Five items of 50 in 320 leave 70 for 4 gaps of 17.5. perLine > 1 avoids dividing by zero.
    if (inLine == perLine && perLine > 1)
        spacing = std::max(minimumInteritemSpacing, (a.lineLength - perLine * a.itemAlong) / double(perLine - 1));
    const double along = position * (a.itemAlong + spacing);
    const double across = line * (a.itemAcross + minimumLineSpacing);
    if (scrollDirection == ScrollDirection::Vertical)
        return Rect(along, across, itemSize.width, itemSize.height);
    return Rect(across, along, itemSize.width, itemSize.height);
}

Size UICollectionViewFlowLayout::contentSize(size_t count, Size bounds) const
{
    const Axes a = axes(*this, bounds);
    const size_t perLine = itemsPerLine(bounds);
    // Rounds up: 11 items at 5 a line make 15 / 5 = 3 lines. Below, zero lines are handled apart
    // because the unsigned lines - 1 would wrap.
    const size_t lines = (count + perLine - 1) / perLine;
    const double across = lines == 0 ? 0 : lines * a.itemAcross + (lines - 1) * minimumLineSpacing;
    if (scrollDirection == ScrollDirection::Vertical)
        return Size{bounds.width, across};
    return Size{across, bounds.height};
}

} // namespace ui
