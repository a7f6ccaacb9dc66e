// A label whose text is drawn with a two-point outline (white unless told
// otherwise) under its own colour: the gift banner's combo count, and the
// room's small texts that must read over any picture. Main thread only.
#pragma once

#include "app_kit/widgets/UICustomLabel.h"

class XXLabel : public UICustomLabel {
public:
    static constexpr double kOutlineWidth = 2;

    XXLabel() : XXLabel(ui::Rect{}) {}
    explicit XXLabel(ui::Rect frame) : UICustomLabel(frame, ui::whiteColor(), kOutlineWidth) {}
    std::string className() const override { return "XXLabel"; }
    void setOutlineColour(ui::Color colour) { setOutline(colour, kOutlineWidth); }
};
