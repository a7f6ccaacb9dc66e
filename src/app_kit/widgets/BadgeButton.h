// A small badge that fits its width to its title: white 13-point title on
// the stretchable picture "common_btn_badge", 18 points high. Main thread
// only.
#pragma once

#include "platform/ui/UIButton.h"

class BadgeButton : public ui::UIButton {
public:
    BadgeButton() : BadgeButton(ui::Rect()) {}
    explicit BadgeButton(ui::Rect frame) : UIButton(frame) { BadgeButton::awakeFromNib(); }
    std::string className() const override { return "BadgeButton"; }
    void awakeFromNib() override;
    void setTitle(const std::string& title, unsigned state) override;
};
