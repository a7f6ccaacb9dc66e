/*
 * Applies the text and placeholder style once the base class's setup has run.
 */
#include "app_kit/widgets/GrayTextField.h"

void GrayTextField::awakeFromNib()
{
    UITextField::awakeFromNib();
    setTextColor(ui::rgb(68, 68, 68));
    setPlaceholderTextColor(ui::rgb(136, 136, 136));
    setPlaceholderFont(platform::Font::systemFont(14));
}
