/*
 * Keeps the gradient's parts as fields and hands the view a complete new layer after each change.
 * The setters can therefore be called in any order.
 */
#include "app_kit/widgets/CAGradientView.h"

CAGradientView::CAGradientView(ui::Rect frame) : UIView(frame) { apply(); }

void CAGradientView::apply()
{
    ui::GradientLayer layer;
    layer.colors = m_colors;
    layer.locations = m_locations;
    layer.startPoint = m_startPoint;
    layer.endPoint = m_endPoint;
    setGradient(layer);
}

void CAGradientView::setColors(std::vector<ui::Color> colors)
{
    m_colors = std::move(colors);
    apply();
}

void CAGradientView::setLocations(std::vector<double> locations)
{
    m_locations = std::move(locations);
    apply();
}

void CAGradientView::setStartPoint(ui::Point p)
{
    m_startPoint = p;
    apply();
}

void CAGradientView::setEndPoint(ui::Point p)
{
    m_endPoint = p;
    apply();
}

void CAGradientView::alphaType()
{
    const ui::Color black = ui::blackColor(), clear = ui::clearColor();
    setColors({clear, black, black, black, clear});
    // Opaque from 0.1 to 0.8 of the width: a view 100 points wide fades in over about its first 10
    // points and out over its last 20.
    setLocations({0.0002, 0.1, 0.5, 0.8, 0.9998});
    setStartPoint(ui::Point{0, 0});
    setEndPoint(ui::Point{1, 0});
}
