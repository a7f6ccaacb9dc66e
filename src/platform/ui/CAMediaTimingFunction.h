// The pace of an animation: a cubic Bézier from (0, 0) to (1, 1) through two
// control points, read as progress = f(time fraction). The four named curves
// are the platform's standard ones. Immutable values; any thread.
#pragma once

#include "platform/ui/UIKitBase.h"

namespace ui {

class CAMediaTimingFunction {
public:
    enum class Name { Linear, EaseIn, EaseOut, EaseInEaseOut };

    CAMediaTimingFunction() : CAMediaTimingFunction(Name::Linear) {}
    explicit CAMediaTimingFunction(Name name);
    // The two inner control points; x values are clamped to 0..1 so that the
    // curve stays a function of time.
    CAMediaTimingFunction(Point c1, Point c2);

    static CAMediaTimingFunction functionWithName(Name name) { return CAMediaTimingFunction(name); }

    Point controlPoint1() const { return m_c1; }
    Point controlPoint2() const { return m_c2; }
    // The progress at time fraction x (clamped to 0..1).
    double valueAt(double x) const;

private:
    Point m_c1, m_c2;
};

} // namespace ui
