// The picture badge of the chat cell, the profile screens and the level-up
// celebration: the user's or the anchor's tier picture in one of three sizes
// (16, 24 with the level written on it, 150), centred in the view. Made
// directly, unlike the factory's badges. Main thread only.
#pragma once

#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"

#include <cstdint>

class VMLevelImageView : public ui::UIView {
public:
    VMLevelImageView() = default;
    std::string className() const override { return "VMLevelImageView"; }

    // Size type 2: "_24" with the level written; 3: "_150"; any other: "_16".
    // bUserLevel picks "icon_user_" over "icon_star_"; the tier counts from
    // 1. A negative tier empties the badge and answers a zero size; else the
    // answer is the picture's size.
    ui::Size setLevelImageParam(int32_t baseLevel, int32_t level, bool bUserLevel, int32_t type);

    void layoutSubviews() override;

private:
    int32_t _baseLevel = 1;
    int32_t _level = 0;
    ui::UIImagePtr _image;
    bool m_empty = false;  // a negative tier cleared the badge
    std::shared_ptr<ui::UIImageView> _contentImageView;
    std::shared_ptr<ui::UILabel> _label;
};
