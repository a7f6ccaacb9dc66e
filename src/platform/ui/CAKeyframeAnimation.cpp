/*
 * Finds the pair of key values around a progress and blends them, or steps between them in
 * discrete mode. The key times are worked out afresh by timesInUse at each lookup, so a changed
 * list or mode needs no other update.
 */
#include "platform/ui/CAKeyframeAnimation.h"

#include <algorithm>

namespace ui {

std::shared_ptr<CAKeyframeAnimation> CAKeyframeAnimation::animationWithKeyPath(std::string keyPath)
{
    auto a = std::make_shared<CAKeyframeAnimation>();
    a->setKeyPath(std::move(keyPath));
    return a;
}

std::vector<double> CAKeyframeAnimation::timesInUse() const
{
    const size_t n = m_values.size();
    std::vector<double> times(n, 0);
    if (n < 2)
        return times;
    if (m_mode == CalculationMode::Paced) {
        double total = 0;
        for (size_t i = 1; i < n; ++i)
            total += AnimationValue::distance(m_values[i - 1], m_values[i]);
        // Values 0, 10, 40 lie 10 and 30 apart, giving times 0, 0.25, 1. When all values are equal
        // the total is 0, and the even spread below avoids dividing by it.
        if (total > 0) {
            double run = 0;
            for (size_t i = 1; i < n; ++i) {
                run += AnimationValue::distance(m_values[i - 1], m_values[i]);
                times[i] = run / total;
            }
            return times;
        }
    } else if (m_keyTimes.size() == n && m_keyTimes.front() == 0 && m_keyTimes.back() == 1
               && std::is_sorted(m_keyTimes.begin(), m_keyTimes.end())) {
        return m_keyTimes;
    }
    for (size_t i = 0; i < n; ++i)
        times[i] = double(i) / double(n - 1);
    return times;
}

AnimationValue CAKeyframeAnimation::valueAt(double progress) const
{
    if (m_values.empty())
        return {};
    const std::vector<double> times = timesInUse();
    size_t i = 1;
    while (i < m_values.size() && times[i] < progress)
        ++i;
    // Reached with a single value, or when the timing curve overshoots past 1.
    if (i >= m_values.size())
        return m_values.back();
    const double span = times[i] - times[i - 1];
    if (m_mode == CalculationMode::Discrete)
        return progress >= times[i] ? m_values[i] : m_values[i - 1];
    // The span is 0 here only when the first two times are both 0; the later value then wins.
    const double t = span > 0 ? (progress - times[i - 1]) / span : 1;
    return AnimationValue::mix(m_values[i - 1], m_values[i], std::clamp(t, 0.0, 1.0));
}

} // namespace ui
