// The nickname editor's text field: a plain text field of its own class.
// Main thread only.
#pragma once

#include "platform/ui/UITextField.h"

class UICustomTextField : public ui::UITextField {
public:
    using ui::UITextField::UITextField;
    std::string className() const override { return "UICustomTextField"; }
};
