#include "platform/ui/LayoutConstraintSolver.h"

#include "platform/ui/NSLayoutConstraint.h"
#include "platform/ui/UIView.h"

#include <array>
#include <map>
#include <optional>
#include <vector>

namespace ui {

namespace {

enum Slot { Low, High, Middle, Extent };

struct Axis {
    std::array<std::optional<double>, 4> v;
    int known() const { return int(v[Low].has_value()) + v[High].has_value() + v[Middle].has_value() + v[Extent].has_value(); }
    // Any two values of an axis give the other two.
    bool complete()
    {
        if (known() < 2 || known() == 4)
            return false;
        auto& [lo, hi, mid, size] = v;
        if (lo && hi) {
            size = *hi - *lo;
            mid = *lo + *size / 2;
        } else if (lo && mid) {
            size = (*mid - *lo) * 2;
            hi = *lo + *size;
        } else if (hi && mid) {
            size = (*hi - *mid) * 2;
            lo = *hi - *size;
        } else if (size && lo) {
            hi = *lo + *size;
            mid = *lo + *size / 2;
        } else if (size && hi) {
            lo = *hi - *size;
            mid = *hi - *size / 2;
        } else if (size && mid) {
            lo = *mid - *size / 2;
            hi = *mid + *size / 2;
        }
        return true;
    }
};

struct Unknown {
    std::array<Axis, 2> axes;
};

// The axis (0 horizontal, 1 vertical) and slot an attribute names.
std::optional<std::pair<int, Slot>> slotOf(NSLayoutAttribute a)
{
    switch (a) {
    case NSLayoutAttribute::Left:
    case NSLayoutAttribute::Leading: return std::pair{0, Low};
    case NSLayoutAttribute::Right:
    case NSLayoutAttribute::Trailing: return std::pair{0, High};
    case NSLayoutAttribute::CenterX: return std::pair{0, Middle};
    case NSLayoutAttribute::Width: return std::pair{0, Extent};
    case NSLayoutAttribute::Top: return std::pair{1, Low};
    case NSLayoutAttribute::Bottom: return std::pair{1, High};
    case NSLayoutAttribute::CenterY: return std::pair{1, Middle};
    case NSLayoutAttribute::Height: return std::pair{1, Extent};
    default: return std::nullopt;
    }
}

double valueOfRect(const Rect& r, int axis, Slot slot)
{
    const double lo = axis == 0 ? r.x() : r.y();
    const double size = axis == 0 ? r.width() : r.height();
    switch (slot) {
    case Low: return lo;
    case High: return lo + size;
    case Middle: return lo + size / 2;
    default: return size;
    }
}

class Solve {
public:
    explicit Solve(UIView& parent) : m_parent(parent) {}

    void gather()
    {
        auto take = [&](const UIView& holder) {
            for (auto& c : holder.constraints())
                if (involvesChild(*c))
                    m_rules.push_back(c.get());
        };
        for (auto& child : m_parent.subviews())
            take(*child);
        for (const UIView* v = &m_parent; v; v = v->superview())
            take(*v);
        for (auto* c : m_rules) {
            UIView* first = c->firstItem();
            UIView* second = c->secondItem();
            // The view the rule places: its first view, or the second when the
            // first is the superview or lies outside it.
            UIView* placed = isChild(first) ? first : second;
            m_unknown.try_emplace(placed);
        }
    }

    bool empty() const { return m_rules.empty(); }

    void run()
    {
        for (int round = 0; round < 64; ++round) {
            bool progress = false;
            for (auto* c : m_rules)
                progress = apply(*c) || progress;
            for (auto& [view, u] : m_unknown)
                for (auto& axis : u.axes)
                    progress = axis.complete() || progress;
            if (!progress && !fallBackToOwnSize())
                break;
        }
        place();
    }

private:
    bool isChild(const UIView* v) const { return v && v->superview() == &m_parent; }
    // A rule places a subview from the superview, a sibling or a view
    // outside the superview; never from a view inside a subview (that rule
    // belongs to the subview's own layout).
    bool usable(const UIView* v) const { return v == &m_parent || isChild(v) || !v->isDescendantOf(&m_parent); }
    bool involvesChild(const NSLayoutConstraint& c) const
    {
        const UIView* first = c.firstItem();
        const UIView* second = c.secondItem();
        if (!first || (c.secondAttribute() != NSLayoutAttribute::NotAnAttribute && !second))
            return false; // a view of the rule is gone
        return (isChild(first) || isChild(second)) && usable(first) && (!second || usable(second));
    }

    std::optional<double> value(UIView* view, NSLayoutAttribute attribute)
    {
        auto slot = slotOf(attribute);
        if (!view || !slot)
            return std::nullopt;
        if (auto it = m_unknown.find(view); it != m_unknown.end())
            return it->second.axes[size_t(slot->first)].v[slot->second];
        // The superview's own bounds; any other view where it stands now.
        Rect r = view == &m_parent ? m_parent.bounds() : view->convertRectTo(view->bounds(), &m_parent);
        return valueOfRect(r, slot->first, slot->second);
    }

    bool assign(UIView* view, NSLayoutAttribute attribute, double v)
    {
        auto it = m_unknown.find(view);
        auto slot = slotOf(attribute);
        if (it == m_unknown.end() || !slot)
            return false;
        auto& cell = it->second.axes[size_t(slot->first)].v[slot->second];
        if (cell)
            return false; // the first rule to reach a value keeps it
        cell = v;
        return true;
    }

    bool apply(const NSLayoutConstraint& c)
    {
        UIView* first = c.firstItem();
        UIView* second = c.secondItem();
        const double m = c.multiplier(), k = c.constant();
        const auto a = value(first, c.firstAttribute());
        if (!second) {
            // A fixed size (or, oddly, a fixed edge) in the superview's terms.
            return !a && assign(first, c.firstAttribute(), k);
        }
        const auto b = value(second, c.secondAttribute());
        if (!a && b)
            return assign(first, c.firstAttribute(), *b * m + k);
        if (a && !b && m != 0)
            return assign(second, c.secondAttribute(), (*a - k) / m);
        return false;
    }

    // An axis with a position but no size takes the view's own size; one
    // axis at a time, so rules reached through it may still apply first.
    bool fallBackToOwnSize()
    {
        for (auto& [view, u] : m_unknown)
            for (int axis = 0; axis < 2; ++axis) {
                Axis& ax = u.axes[size_t(axis)];
                if (ax.known() == 1 && !ax.v[Extent]) {
                    const Size own = view->sizeThatFits(Size{0, 0});
                    ax.v[Extent] = axis == 0 ? own.width : own.height;
                    return true;
                }
            }
        // An axis no rule places stays where the frame has it, for the rules
        // of other views that refer to it.
        for (auto& [view, u] : m_unknown)
            for (int axis = 0; axis < 2; ++axis) {
                Axis& ax = u.axes[size_t(axis)];
                if (ax.known() == 0) {
                    const Rect r = view->frame();
                    for (Slot slot : {Low, High, Middle, Extent})
                        ax.v[slot] = valueOfRect(r, axis, slot);
                    return true;
                }
            }
        return false;
    }

    void place()
    {
        for (auto& [view, u] : m_unknown) {
            const Rect now = view->frame();
            double x = now.x(), w = now.width(), y = now.y(), h = now.height();
            const Axis& ax = u.axes[0];
            const Axis& ay = u.axes[1];
            if (ax.known() == 4)
                x = *ax.v[Low], w = std::max(0.0, *ax.v[Extent]);
            else if (ax.known() == 1 && ax.v[Extent])
                w = std::max(0.0, *ax.v[Extent]);
            if (ay.known() == 4)
                y = *ay.v[Low], h = std::max(0.0, *ay.v[Extent]);
            else if (ay.known() == 1 && ay.v[Extent])
                h = std::max(0.0, *ay.v[Extent]);
            const Rect next(x, y, w, h);
            if (!(next == now))
                view->setFrame(next);
        }
    }

    UIView& m_parent;
    std::vector<NSLayoutConstraint*> m_rules;
    std::map<UIView*, Unknown> m_unknown;
};

} // namespace

void LayoutConstraintSolver::solve(UIView& parent)
{
    Solve s(parent);
    s.gather();
    if (!s.empty())
        s.run();
}

} // namespace ui
