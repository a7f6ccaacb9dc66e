// A second likes view: each sendZan floats one heart up from its bottom
// centre to a random place near its top and fades it out. No room screen
// shows it. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

class VMDirectZanView : public ui::UIView {
public:
    static constexpr double kWidth = 125;
    static constexpr double kHeight = 210;

    // Keeps the frame's origin; the size is always 125 x 210.
    explicit VMDirectZanView(ui::Rect frame);
    std::string className() const override { return "VMDirectZanView"; }

    void sendZan();
};
