// An animation of one key path from a value to another. Without a from
// value it starts from what the view shows when it is added; without a to
// value it ends at the view's model value. Main thread only.
#pragma once

#include "platform/ui/CAAnimation.h"

namespace ui {

class CABasicAnimation : public CAAnimation {
public:
    static std::shared_ptr<CABasicAnimation> animationWithKeyPath(std::string keyPath);
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CABasicAnimation>(*this); }

    const std::optional<AnimationValue>& fromValue() const { return m_from; }
    void setFromValue(std::optional<AnimationValue> v) { m_from = std::move(v); }
    const std::optional<AnimationValue>& toValue() const { return m_to; }
    void setToValue(std::optional<AnimationValue> v) { m_to = std::move(v); }

    AnimationValue valueAt(double progress) const override;

private:
    std::optional<AnimationValue> m_from, m_to;
};

} // namespace ui
