// The level-up celebration: a glow turning once behind the level picture and
// a box reading "恭喜你升级为LV<n>", the whole popping in. Built by
// setUserInfo; dismiss takes it away. Main thread only.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <memory>
#include <string>

class VMLevelImageView;

class VMDirectLevelUpView : public ui::UIView {
public:
    static constexpr double kTurnSeconds = 4;
    static constexpr double kPopScale = 1.8;

    explicit VMDirectLevelUpView(ui::Rect frame);
    std::string className() const override { return "VMDirectLevelUpView"; }

    // The level reached, the number of the level picture and whether it is an anchor's.
    void setUserInfo(int32_t level, int32_t power, bool isOwner);
    void dismiss() { removeFromSuperview(); }
    std::string userLevelFullImageName() const;

    int32_t uLevel = 1;
    int32_t uPower = 1;
    bool uIsOwner = false;

    ui::UIImageView* backG() const { return _backG.get(); }
    VMLevelImageView* levelImage() const { return m_levelImage.get(); }
    ui::UIImageView* box() const { return m_box.get(); }
    ui::UILabel* textLabel() const { return m_label.get(); }

private:
    void build();

    std::shared_ptr<ui::UIImageView> _backG;
    std::shared_ptr<VMLevelImageView> m_levelImage;
    std::shared_ptr<ui::UIImageView> m_box;
    std::shared_ptr<ui::UILabel> m_label;
    // Last, so it goes first: the pop's second step runs only while the view lives.
    platform::CallbackScope m_scope;
};
