// The tab bar of the shell: a white bar with a grey line on top, the raised
// live button "live" in the middle and the three tab buttons laid out around
// it (the middle one takes no touches). The live button starts the user's
// own broadcast, or sends a visitor to the login gate. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UITabBar.h"

#include <memory>

class LCTabBarD : public ui::UITabBar {
public:
    explicit LCTabBarD(ui::Rect frame);
    std::string className() const override { return "LCTabBarD"; }

    ui::UIButton* plusBtn() const { return m_plus.lock().get(); }
    void layoutSubviews() override;
    void plusClick();
    void setDelegate(ui::UITabBarDelegate* d) override { UITabBar::setDelegate(d); }

private:
    std::weak_ptr<ui::UIButton> m_plus; // the bar's subviews own it
};
