// The audience strip's avatar button: it carries the user it stands for.
// Main thread only.
#pragma once

#include "platform/ui/UIButton.h"

#include <memory>

class VMUserItem;

class MyButton : public ui::UIButton {
public:
    using ui::UIButton::UIButton;
    std::string className() const override { return "MyButton"; }

    std::shared_ptr<VMUserItem> info;
};
