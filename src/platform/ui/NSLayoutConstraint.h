// One layout rule between two views' edges, centres or sizes:
// first.attribute = second.attribute * multiplier + constant, or, without a
// second view, first.attribute = constant (a fixed width or height). A view
// holds the rules it was given (addConstraint), a common ancestor of their
// views; the rules are solved into frames when the views' superview lays
// out (LayoutConstraintSolver). Changing the constant lays the views out
// again. Only equalities: there is no general solver. Main thread only.
#pragma once

#include "platform/ui/UIKitBase.h"

#include <memory>

namespace ui {

class UIView;

enum class NSLayoutAttribute { NotAnAttribute = 0, Left = 1, Right = 2, Top = 3, Bottom = 4, Leading = 5,
                               Trailing = 6, Width = 7, Height = 8, CenterX = 9, CenterY = 10 };
enum class NSLayoutRelation { Equal = 0 };

class NSLayoutConstraint {
public:
    static std::shared_ptr<NSLayoutConstraint> constraintWithItem(const std::shared_ptr<UIView>& item,
                                                                  NSLayoutAttribute attribute,
                                                                  NSLayoutRelation relation,
                                                                  const std::shared_ptr<UIView>& toItem,
                                                                  NSLayoutAttribute toAttribute, double multiplier,
                                                                  double constant);
    NSLayoutConstraint(const std::shared_ptr<UIView>& item, NSLayoutAttribute attribute,
                       const std::shared_ptr<UIView>& toItem, NSLayoutAttribute toAttribute, double multiplier,
                       double constant);

    // nullptr once the view is gone (the rule then does nothing).
    UIView* firstItem() const { return m_first.lock().get(); }
    UIView* secondItem() const { return m_second.lock().get(); }
    NSLayoutAttribute firstAttribute() const { return m_firstAttribute; }
    NSLayoutAttribute secondAttribute() const { return m_secondAttribute; }
    NSLayoutRelation relation() const { return NSLayoutRelation::Equal; }
    double multiplier() const { return m_multiplier; }
    double constant() const { return m_constant; }
    void setConstant(double constant);

    // Asks the superviews of both views for a new layout.
    void invalidate() const;

private:
    std::weak_ptr<UIView> m_first;
    std::weak_ptr<UIView> m_second;
    NSLayoutAttribute m_firstAttribute;
    NSLayoutAttribute m_secondAttribute;
    double m_multiplier;
    double m_constant;
};

using NSLayoutConstraintPtr = std::shared_ptr<NSLayoutConstraint>;

} // namespace ui
