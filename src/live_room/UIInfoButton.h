// A button that carries one object for its action (the mic list keeps the
// avatar's user in it). Main thread only.
#pragma once

#include "platform/ui/UIButton.h"

#include <any>

class UIInfoButton : public ui::UIButton {
public:
    using ui::UIButton::UIButton;
    std::string className() const override { return "UIInfoButton"; }

    const std::any& info() const { return m_info; }
    void setInfo(std::any info) { m_info = std::move(info); }

private:
    std::any m_info;
};
