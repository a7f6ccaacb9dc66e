#include "platform/ui/CABasicAnimation.h"

namespace ui {

std::shared_ptr<CABasicAnimation> CABasicAnimation::animationWithKeyPath(std::string keyPath)
{
    auto a = std::make_shared<CABasicAnimation>();
    a->setKeyPath(std::move(keyPath));
    return a;
}

AnimationValue CABasicAnimation::valueAt(double progress) const
{
    // The view fills in a missing end when the animation is added.
    const AnimationValue from = m_from.value_or(m_to.value_or(AnimationValue{}));
    const AnimationValue to = m_to.value_or(from);
    return AnimationValue::mix(from, to, progress);
}

} // namespace ui
