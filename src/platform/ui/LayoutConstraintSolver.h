// Turns the layout constraints that place a view's subviews into their
// frames, when that view lays out. Each rule fixes one edge, centre or size
// of a subview from a value already known (the superview's bounds, a
// sibling's frame or solved edges, a constant); two values of an axis give
// the other two, and an axis with a position but no size keeps the view's
// own size (its content's, for labels, pictures and buttons). Rules that
// cannot be met are left out. Main thread only.
#pragma once

namespace ui {

class UIView;

class LayoutConstraintSolver {
public:
    static void solve(UIView& parent);
};

} // namespace ui
