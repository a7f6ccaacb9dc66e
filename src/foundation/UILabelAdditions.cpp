/*
 * Measures a label's text in the label's own font, limiting a side only when the given size is
 * above zero there.
 */
#include "foundation/UILabelAdditions.h"

#include "platform/TextLayout.h"

namespace Additions {

ui::Size boundingRectWithSize(const ui::UILabel& label, ui::Size size)
{
    platform::TextStyle style;
    style.font = label.font();
    if (size.width > 0)
        style.maxWidth = size.width;
    if (size.height > 0)
        style.maxHeight = size.height;
    style.truncateTail = true;
    return platform::TextLayout::measure(label.text(), style);
}

} // namespace Additions
