/*
 * Computes how far pushed content still lies from its place, a distance that shrinks linearly to
 * zero as progress reaches 1.
 */
#include "platform/ui/CATransition.h"

namespace ui {

Point CATransition::contentOffset(Size size, double progress) const
{
    if (m_type != Type::Push)
        return Point{0, 0};
    // At progress 0.25, content 320 wide coming from the right is drawn at x = 240.
    const double rest = 1 - progress;
    switch (m_subtype) {
    case Subtype::FromTop: return Point{0, -size.height * rest};
    case Subtype::FromBottom: return Point{0, size.height * rest};
    case Subtype::FromLeft: return Point{-size.width * rest, 0};
    case Subtype::FromRight: return Point{size.width * rest, 0};
    case Subtype::None: break;
    }
    return Point{0, 0};
}

} // namespace ui
