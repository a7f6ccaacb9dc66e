// The song row's progress ring: an arc drawn clockwise from twelve o'clock
// over the fraction of the circle its progress gives, in its tint colour, with
// an optional border circle under it. Takes no touches of its own unless told.
// Main thread only.
#pragma once

#include "platform/ui/UIView.h"

class CircularProgressView : public ui::UIView {
public:
    explicit CircularProgressView(ui::Rect frame = {});
    std::string className() const override { return "CircularProgressView"; }

    double progress() const { return m_progress; }
    // Held to 0 ... 1; anything else (NaN) reads as 0.
    void setProgress(double progress);
    ui::Color tintColor() const { return m_tint; }
    void setTintColor(ui::Color color) { m_tint = color; setNeedsDisplay(); }
    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; setNeedsDisplay(); }
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width) { m_borderWidth = width; setNeedsDisplay(); }

    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, ui::Rect rect) override;
    void describe(std::string& out) const override;

private:
    double m_progress = 0;
    ui::Color m_tint = ui::rgb(0, 122, 255);
    double m_lineWidth = 2;
    double m_borderWidth = 1;
};
