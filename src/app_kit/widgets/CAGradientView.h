// A view backed by a gradient: colours at locations between a start and an
// end point (unit coordinates of the view), used as fading masks over parts
// of the room's overlay. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <vector>

class CAGradientView : public ui::UIView {
public:
    CAGradientView() : CAGradientView(ui::Rect()) {}
    explicit CAGradientView(ui::Rect frame);
    std::string className() const override { return "CAGradientView"; }

    const std::vector<ui::Color>& colors() const { return m_colors; }
    void setColors(std::vector<ui::Color> colors);
    const std::vector<double>& locations() const { return m_locations; }
    void setLocations(std::vector<double> locations);
    ui::Point startPoint() const { return m_startPoint; }
    void setStartPoint(ui::Point p);
    ui::Point endPoint() const { return m_endPoint; }
    void setEndPoint(ui::Point p);
    // The gradient layer as drawn.
    const ui::GradientLayer& gradientLayer() const { return *gradient(); }

    // A horizontal band that fades out at both ends.
    void alphaType();

private:
    void apply();

    std::vector<ui::Color> m_colors;
    std::vector<double> m_locations;
    ui::Point m_startPoint{0.5, 0};
    ui::Point m_endPoint{0.5, 1};
};
