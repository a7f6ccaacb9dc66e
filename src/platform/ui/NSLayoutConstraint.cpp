/*
 * Builds a rule between two views and asks for a new layout when its constant changes. The views
 * are held weakly, so a rule keeps neither of them alive.
 */
#include "platform/ui/NSLayoutConstraint.h"

#include "platform/ui/UIView.h"

#include <cmath>

namespace ui {

std::shared_ptr<NSLayoutConstraint> NSLayoutConstraint::constraintWithItem(const std::shared_ptr<UIView>& item,
                                                                           NSLayoutAttribute attribute,
                                                                           NSLayoutRelation,
                                                                           const std::shared_ptr<UIView>& toItem,
                                                                           NSLayoutAttribute toAttribute,
                                                                           double multiplier, double constant)
{
    return std::make_shared<NSLayoutConstraint>(item, attribute, toItem, toAttribute, multiplier, constant);
}

// Without toItem the second attribute is forced to NotAnAttribute; the solver relies on this to
// tell a constant rule from one whose second view has gone. A multiplier that is NaN or infinite
// becomes 1, such a constant 0.
NSLayoutConstraint::NSLayoutConstraint(const std::shared_ptr<UIView>& item, NSLayoutAttribute attribute,
                                       const std::shared_ptr<UIView>& toItem, NSLayoutAttribute toAttribute,
                                       double multiplier, double constant)
    : m_first(item)
    , m_second(toItem)
    , m_firstAttribute(attribute)
    , m_secondAttribute(toItem ? toAttribute : NSLayoutAttribute::NotAnAttribute)
    , m_multiplier(std::isfinite(multiplier) ? multiplier : 1)
    , m_constant(std::isfinite(constant) ? constant : 0)
{
}

void NSLayoutConstraint::setConstant(double constant)
{
    // A value that is not finite leaves the old constant in place, and an equal one causes no
    // layout.
    if (!std::isfinite(constant) || constant == m_constant)
        return;
    m_constant = constant;
    invalidate();
}

void NSLayoutConstraint::invalidate() const
{
    // Frames are solved by the superview, so that is what gets marked; a view without one is
    // skipped.
    for (UIView* v : {firstItem(), secondItem()})
        if (v && v->superview())
            v->superview()->setNeedsLayout();
}

} // namespace ui
