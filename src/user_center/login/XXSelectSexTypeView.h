// A full-screen chooser of male or female: a dimmed mask under a small white
// card with two buttons. The caller sets onSelectChange, calls zovu and adds
// the chooser to a window; it tells the block 0 (male) or 1 (female) and
// removes itself, or removes itself untold on a tap beside the buttons.
// Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UIView.h"

#include <functional>

class XXSelectSexTypeView : public ui::UIView {
public:
    static constexpr double kCardWidth = 275;
    static constexpr double kCardHeight = 220;
    static constexpr double kStep = 0.2;
    static constexpr int kMaleTag = 1000;
    static constexpr int kFemaleTag = 1001;

    XXSelectSexTypeView();
    // The frame is ignored: the chooser covers the main screen.
    explicit XXSelectSexTypeView(ui::Rect frame);
    std::string className() const override { return "XXSelectSexTypeView"; }

    void buildLayout();
    ui::UIView& contentView();
    void zovu();
    void dismiss();
    void onClickBtn(ui::UIButton& sender);
    void setOnSelectChange(std::function<void(int)> block) { m_onSelectChange = std::move(block); }

private:
    std::function<void(int)> m_onSelectChange;
    std::shared_ptr<ui::UIView> m_contentView;
};
