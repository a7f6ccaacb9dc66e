// The head button of the family strip: it carries the anchor it shows in
// `info`, as the mic list's avatar does. Main thread only.
#pragma once

#include "live_room/UIInfoButton.h"

class UIXInfoButton : public UIInfoButton {
public:
    using UIInfoButton::UIInfoButton;
    std::string className() const override { return "UIXInfoButton"; }
};
