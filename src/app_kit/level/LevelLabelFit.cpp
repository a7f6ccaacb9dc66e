/*
 * Fits a number into a label by trial: set a font, measure the text, and go half a point smaller
 * while it is too wide. The label needs its final text and width beforehand.
 */
#include "app_kit/level/LevelLabelFit.h"

namespace LevelLabelFit {

void shrinkToWidth(ui::UILabel& label, const platform::Font& font)
{
    platform::Font fitted = font;
    label.setFont(fitted);
    const double width = label.bounds().width();
    // The next size is tested before it is taken, so a 12-point font stops at 6 even if the text
    // is still too wide.
    while (fitted.pointSize - 0.5 >= font.pointSize / 2 && label.sizeThatFits(ui::Size{}).width > width) {
        fitted.pointSize -= 0.5;
        label.setFont(fitted);
    }
}

} // namespace LevelLabelFit
