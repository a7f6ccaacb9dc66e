// The danmaku switch, 46 x 26 at the origin it is given: a click toggles it
// and tells the block the new state; openWithoutAnimation sets the state
// quietly. A stand-in without the switch's pictures until it is built. Main
// thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <functional>

class VMDirectDanMuSwitchView : public ui::UIView {
public:
    static constexpr double kWidth = 46;
    static constexpr double kHeight = 26;

    explicit VMDirectDanMuSwitchView(ui::Rect frame)
        : ui::UIView(ui::Rect(frame.x(), frame.y(), kWidth, kHeight))
    {
    }
    std::string className() const override { return "VMDirectDanMuSwitchView"; }

    void doClickCallBack(std::function<void(bool)> callback) { m_callback = std::move(callback); }
    void doClick()
    {
        m_open = !m_open;
        if (m_callback)
            m_callback(m_open);
    }
    void openWithoutAnimation(bool open) { m_open = open; }
    bool isOpen() const { return m_open; }

private:
    std::function<void(bool)> m_callback;
    bool m_open = false;
};
