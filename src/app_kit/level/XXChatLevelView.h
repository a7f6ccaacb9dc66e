// The small round badge of chat lines, danmaku bubbles and level-up lines:
// 22 x 22, the level in white on a tier-coloured disc under a soft shadow
// (a viewer) or on the tier's picture (an anchor). Made by XXLevelCenter
// (type 0). Main thread only.
#pragma once

#include "app_kit/level/XXLevelView.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

class XXChatLevelView : public XXLevelView {
public:
    explicit XXChatLevelView(ui::Rect frame = {});
    std::string className() const override { return "XXChatLevelView"; }

    // Lays the number, the disc and the picture out over the new size.
    void setFrame(ui::Rect frame) override;
    ui::Size setUpDataWithLevel(int32_t level, bool isZhubo, int32_t baseLevel) override;

private:
    std::shared_ptr<ui::UILabel> _levelLabel;
    std::shared_ptr<ui::UIView> _bgColorView;
    std::shared_ptr<ui::UIImageView> _bgImageView;
};
