#include "platform/ui/UITextInput.h"

namespace ui {

void UITextInput::insertText(const std::string& text) { changeText(editedText().size(), 0, text); }

void UITextInput::deleteBackward()
{
    const std::string& text = editedText();
    if (text.empty())
        return;
    size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
        --i;
    changeText(i, text.size() - i, "");
}

} // namespace ui
