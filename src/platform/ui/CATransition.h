// A transition of a view's content: with the push type the content slides in
// from one side of the view over the duration, clipped to the view. Its value
// is the part of the way done (0..1). Main thread only.
#pragma once

#include "platform/ui/CAAnimation.h"

namespace ui {

class CATransition : public CAAnimation {
public:
    enum class Type { Fade, Push };
    // The side the content comes in from; None: it does not move.
    enum class Subtype { None, FromTop, FromLeft, FromBottom, FromRight };

    CATransition() { setKeyPath("transition"); }
    static std::shared_ptr<CATransition> animation() { return std::make_shared<CATransition>(); }
    std::shared_ptr<CAAnimation> copy() const override { return std::make_shared<CATransition>(*this); }

    Type type() const { return m_type; }
    void setType(Type type) { m_type = type; }
    Subtype subtype() const { return m_subtype; }
    void setSubtype(Subtype subtype) { m_subtype = subtype; }

    AnimationValue valueAt(double progress) const override { return AnimationValue(progress); }
    // Where the content is drawn, relative to its place, at a progress: it
    // starts a full width or height away on the side it comes from.
    Point contentOffset(Size size, double progress) const;
    // A fade's content opacity at a progress.
    double contentAlpha(double progress) const { return m_type == Type::Fade ? progress : 1; }

private:
    Type m_type = Type::Fade;
    Subtype m_subtype = Subtype::None;
};

} // namespace ui
