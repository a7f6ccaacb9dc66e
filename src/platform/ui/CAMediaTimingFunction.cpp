#include "platform/ui/CAMediaTimingFunction.h"

#include <algorithm>
#include <cmath>

namespace ui {

namespace {

// One coordinate of the Bézier with ends 0 and 1 at parameter s.
double bezier(double p1, double p2, double s)
{
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double slope(double p1, double p2, double s)
{
    const double u = 1 - s;
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

} // namespace

CAMediaTimingFunction::CAMediaTimingFunction(Name name)
{
    switch (name) {
    case Name::Linear: m_c1 = {0, 0}, m_c2 = {1, 1}; break;
    case Name::EaseIn: m_c1 = {0.42, 0}, m_c2 = {1, 1}; break;
    case Name::EaseOut: m_c1 = {0, 0}, m_c2 = {0.58, 1}; break;
    case Name::EaseInEaseOut: m_c1 = {0.42, 0}, m_c2 = {0.58, 1}; break;
    }
}

CAMediaTimingFunction::CAMediaTimingFunction(Point c1, Point c2)
    : m_c1{std::clamp(c1.x, 0.0, 1.0), c1.y}, m_c2{std::clamp(c2.x, 0.0, 1.0), c2.y}
{
}

double CAMediaTimingFunction::valueAt(double x) const
{
    if (!(x > 0))
        return 0;
    if (x >= 1)
        return 1;
    if (m_c1.x == m_c1.y && m_c2.x == m_c2.y)
        return x; // on the diagonal: linear
    // The parameter whose x is the time fraction: Newton's steps from x
    // itself converge in a few steps on the usual curves; where the slope
    // flattens they may not, and halving the bracket always does.
    double s = x;
    for (int i = 0; i < 8; ++i) {
        const double err = bezier(m_c1.x, m_c2.x, s) - x;
        if (std::abs(err) < 1e-12)
            return bezier(m_c1.y, m_c2.y, s);
        const double d = slope(m_c1.x, m_c2.x, s);
        if (std::abs(d) < 1e-6)
            break;
        s -= err / d;
        if (s < 0 || s > 1)
            break;
    }
    double lo = 0, hi = 1;
    s = x;
    while (hi - lo > 1e-10) {
        s = (lo + hi) / 2;
        if (bezier(m_c1.x, m_c2.x, s) < x)
            lo = s;
        else
            hi = s;
    }
    return bezier(m_c1.y, m_c2.y, s);
}

} // namespace ui
