// The size a label's text needs within a size (a zero height or width: no
// limit), measured as the label draws it (Pango), fractions kept. Main
// thread only.
#pragma once

#include "platform/ui/UILabel.h"

namespace Additions {

ui::Size boundingRectWithSize(const ui::UILabel& label, ui::Size size);

} // namespace Additions
