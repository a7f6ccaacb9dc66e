// An animation of one key path through a list of values: each reached at its
// key time (fractions of the duration, evenly spread unless given, or spread
// by distance when paced), moving straight between them. A position along a
// path is the list of its points. Main thread only.
#pragma once

#include "platform/ui/CAAnimation.h"

namespace ui {

class CAKeyframeAnimation : public CAAnimation {
public:
    enum class CalculationMode { Linear, Discrete, Paced };

    static std::shared_ptr<CAKeyframeAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CAKeyframeAnimation>(*this); }

    const std::vector<AnimationValue>& values() const { return m_values; }
    void setValues(std::vector<AnimationValue> values) { m_values = std::move(values); }
    // Key times must rise from 0 to 1 and match the values one to one;
    // otherwise they are ignored and the values spread evenly.
    const std::vector<double>& keyTimes() const { return m_keyTimes; }
    void setKeyTimes(std::vector<double> times) { m_keyTimes = std::move(times); }
    CalculationMode calculationMode() const { return m_mode; }
    void setCalculationMode(CalculationMode mode) { m_mode = mode; }

    AnimationValue valueAt(double progress) const override;

private:
    std::vector<double> timesInUse() const;

    std::vector<AnimationValue> m_values;
    std::vector<double> m_keyTimes;
    CalculationMode m_mode = CalculationMode::Linear;
};

} // namespace ui
