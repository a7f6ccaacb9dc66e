// A spinner: twelve spokes turning one step every 1/12 s on the main
// loop's clock while animating. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

namespace ui {

class UIActivityIndicatorView : public UIView {
public:
    UIActivityIndicatorView();
    explicit UIActivityIndicatorView(Rect frame);
    ~UIActivityIndicatorView() override;
    std::string className() const override { return "UIActivityIndicatorView"; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer != 0; }
    bool hidesWhenStopped() const { return m_hidesWhenStopped; }
    void setHidesWhenStopped(bool h) { setDrawn(m_hidesWhenStopped, h); }
    Color color() const { return m_color; }
    void setColor(Color c) { setDrawn(m_color, c); }
    int step() const { return m_step; }

    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    platform::MainLoop::Handle m_timer = 0;
    int m_step = 0;
    bool m_hidesWhenStopped = true;
    Color m_color = whiteColor();
};

} // namespace ui
