/*
 * Turns the time since an animation was added into paced progress, and holds the component
 * arithmetic for blending values. progressAt takes off the delay, lets the fill mode decide
 * outside the active span, folds the rest into one pass and sends that fraction through the timing
 * curve.
 */
#include "platform/ui/CAAnimation.h"

#include <cmath>

namespace ui {

AnimationValue AnimationValue::mix(const AnimationValue& a, const AnimationValue& b, double t)
{
    AnimationValue out;
    const size_t n = std::max(a.components.size(), b.components.size());
    out.components.resize(n);
    for (size_t i = 0; i < n; ++i)
        out.components[i] = a.at(i) + (b.at(i) - a.at(i)) * t;
    return out;
}

double AnimationValue::distance(const AnimationValue& a, const AnimationValue& b)
{
    double sum = 0;
    const size_t n = std::max(a.components.size(), b.components.size());
    for (size_t i = 0; i < n; ++i)
        sum += (b.at(i) - a.at(i)) * (b.at(i) - a.at(i));
    return std::sqrt(sum);
}

double CAAnimation::activeDuration() const
{
    // An infinite count makes the result infinite, so the end test in progressAt stays false.
    const double passes = m_repeatCount > 0 ? m_repeatCount : 1;
    return duration() * passes * (m_autoreverses ? 2 : 1);
}

std::optional<double> CAAnimation::progressAt(double elapsed) const
{
    const double local = elapsed - m_beginTime;
    const bool backwards = m_fillMode == FillMode::Backwards || m_fillMode == FillMode::Both;
    const bool forwards = m_fillMode == FillMode::Forwards || m_fillMode == FillMode::Both;
    if (local < 0) {
        if (!backwards)
            return std::nullopt;
        return m_timing.valueAt(0);
    }
    const double active = activeDuration();
    const double d = duration();
    const double period = m_autoreverses ? 2 * d : d;
    double phase;
    if (local + 1e-9 >= active) {
        if (!forwards || m_removedOnCompletion)
            return std::nullopt;
        // Where the last pass ended: its end, or a part-way point of a
        // fractional repeat count.
        phase = std::fmod(active, period);
        // A whole number of passes leaves remainder 0, which would read as the start. With 1.5
        // passes of 2 s, fmod(3, 2) = 1 holds the half-way point.
        if (phase == 0)
            phase = period;
    } else {
        phase = std::fmod(local, period);
    }
    // The second half of a reversing period runs back: d = 2, phase = 3 gives 0.5.
    const double u = phase <= d ? phase / d : 1 - (phase - d) / d;
    return m_timing.valueAt(u);
}

} // namespace ui
