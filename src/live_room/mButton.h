// The danmaku bubble's avatar button: it carries the sender it stands for.
// Main thread only.
#pragma once

#include "platform/ui/UIButton.h"

#include <memory>

class VMUserItem;

class mButton : public ui::UIButton {
public:
    using ui::UIButton::UIButton;
    std::string className() const override { return "mButton"; }

    std::shared_ptr<VMUserItem> userInfo;
};
