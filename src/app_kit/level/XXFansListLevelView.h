// The pill badge of the audience strip, the user card and the lists outside
// the room: the tier's picture as its background, sized to the picture, with
// the level written in the tier's colour right of the picture's left square
// (which holds its emblem). Made by XXLevelCenter (type 1). Main thread only.
#pragma once

#include "app_kit/level/XXLevelView.h"
#include "platform/ui/UILabel.h"

class XXFansListLevelView : public XXLevelView {
public:
    explicit XXFansListLevelView(ui::Rect frame = {}) : XXLevelView(frame) {}
    std::string className() const override { return "XXFansListLevelView"; }

    ui::Size setUpDataWithLevel(int32_t level, bool isZhubo, int32_t baseLevel) override;

private:
    std::shared_ptr<ui::UILabel> _levelLabel;
};
